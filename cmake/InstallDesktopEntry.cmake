# Install-time part of quorvanel_install_desktop_entry (cmake/Install.cmake).
# Given entry_template, entry_icons (a list of SIZE=FILE), entry_program and
# entry_data_dir (empty: chosen here), writes
#   DATA/applications/<template's name>       Exec="PREFIX/PROGRAM", Path=PREFIX
#   DATA/icons/hicolor/SIZExSIZE/apps/<template's stem>.png for each icon
# below DESTDIR when that is set. Every variable set here begins with
# "entry_": this runs inside the generated install scripts, whose own tests
# compare against words like "game".

if(entry_data_dir STREQUAL "")
  if("$ENV{XDG_DATA_HOME}" MATCHES "^/")
    set(entry_data_dir "$ENV{XDG_DATA_HOME}")
  else()
    set(entry_data_dir "$ENV{HOME}/.local/share")
  endif()
endif()

# The game folder as Exec and Path need it: absolute, and without the
# characters that a desktop entry would have to escape.
get_filename_component(entry_folder "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
if(entry_folder MATCHES "[\"`$%\\\\\n\r\t]")
  message(FATAL_ERROR "The game folder ${entry_folder} holds a character that a desktop entry cannot carry "
                      "plainly (\", `, $, %, \\ or a control character); install it to another folder.")
endif()

get_filename_component(entry_name "${entry_template}" NAME)
get_filename_component(entry_stem "${entry_template}" NAME_WE)
file(READ "${entry_template}" entry_text)
string(REGEX REPLACE "\nExec=[^\n]*" "\nExec=\"${entry_folder}/${entry_program}\"\nPath=${entry_folder}"
       entry_text "${entry_text}")

set(entry_file "$ENV{DESTDIR}${entry_data_dir}/applications/${entry_name}")
message(STATUS "Installing: ${entry_file}")
file(WRITE "${entry_file}" "${entry_text}")

foreach(entry_icon IN LISTS entry_icons)
  string(REGEX REPLACE "=.*" "" entry_icon_size "${entry_icon}")
  string(REGEX REPLACE "^[^=]*=" "" entry_icon_file "${entry_icon}")
  set(entry_icon_folder
      "$ENV{DESTDIR}${entry_data_dir}/icons/hicolor/${entry_icon_size}x${entry_icon_size}/apps")
  message(STATUS "Installing: ${entry_icon_folder}/${entry_stem}.png")
  file(MAKE_DIRECTORY "${entry_icon_folder}")
  file(COPY_FILE "${entry_icon_file}" "${entry_icon_folder}/${entry_stem}.png")
endforeach()
