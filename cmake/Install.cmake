# What `cmake --install` lays out, in three components:
#   game      (the default install) the player's game folder, which is the
#             install prefix: "launcher" and the settings program as
#             "Setup.exe", the name the launcher starts; and the desktop
#             entries and icons of both, where the XDG menus look
#   operator  bin/quorvanel-mkpatch, which builds a patch-server tree
#   tools     bin/quorvanel-patch and bin/quorvanel-reg
# The operator and tools components are installed only when asked for
# (--component), so that a game folder holds nothing else. The modules hold
# their own install rules; this file holds the desktop entries.

set(QUORVANEL_DESKTOP_DATA_DIR "" CACHE PATH
    "Parent of the applications/ and icons/ folders the game's desktop entries go to; empty: \
$XDG_DATA_HOME, else ~/.local/share, at install time")

# quorvanel_install_desktop_entry(TEMPLATE PROGRAM SIZE=ICON...): the
# desktop entry TEMPLATE with Exec and Path pointing at PROGRAM in the game
# folder, and each ICON (SIZE pixels square) as the icon it names at that
# size; all below the XDG data folder, since the menus do not look into a
# game folder. The work is done at install time by
# cmake/InstallDesktopEntry.cmake, when the prefix and the environment are
# known.
function(quorvanel_install_desktop_entry template program)
  install(CODE "
    set(entry_template \"${template}\")
    set(entry_icons \"${ARGN}\")
    set(entry_program \"${program}\")
    set(entry_data_dir \"${QUORVANEL_DESKTOP_DATA_DIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallDesktopEntry.cmake\")"
    COMPONENT game)
endfunction()
