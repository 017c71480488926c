# Version check, file lists, archive extraction and file times.
target_sources(launcher_patch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_info_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_scanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_times.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inside_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_file.cpp)
target_link_libraries(launcher_patch PUBLIC platform_files platform_timezone PkgConfig::MINIZIP)

quorvanel_test(NAME patch_files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/file_lists_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/file_times_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/version_file_test.cpp
  LIBS launcher_patch test_update_object PkgConfig::MINIZIP PkgConfig::ZLIB)
