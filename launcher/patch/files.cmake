# Version check, file lists, archive extraction and file times.
target_sources(launcher_patch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_info_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_scanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_times.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inside_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_zip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/version_file.cpp)
target_link_libraries(launcher_patch PUBLIC platform_files platform_timezone PRIVATE PkgConfig::MINIZIP)

quorvanel_test(NAME patch_files_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/file_lists_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/file_times_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/version_file_test.cpp
  LIBS launcher_patch test_update_object test_update_log test_temp_dir test_scoped_zone test_zip_bomb
       test_wait_until PkgConfig::MINIZIP PkgConfig::ZLIB)

# Against a real HTTP server and a registry store of the test's own.
quorvanel_test(NAME patch_version_check_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/version_check_test.cpp
  LIBS launcher_patch test_update_object test_update_log test_http_server test_temp_registry test_temp_dir
       PkgConfig::MINIZIP
  LABELS registry)

quorvanel_fuzzer(NAME patch_version_file_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/version_file_fuzzer.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/version
  LIBS launcher_patch test_update_object test_temp_dir)
quorvanel_fuzzer(NAME patch_delete_list_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/delete_list_fuzzer.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/delete_list
  LIBS launcher_patch test_update_object test_temp_dir)
quorvanel_fuzzer(NAME patch_file_list_line_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_list_line_fuzzer.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/file_list_line
  LIBS launcher_patch test_update_object test_temp_dir)
quorvanel_fuzzer(NAME patch_archive_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_fuzzer.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/archive
  LIBS launcher_patch test_update_object test_temp_dir PkgConfig::MINIZIP PkgConfig::ZLIB)
quorvanel_fuzzer(NAME patch_download_list_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_list_fuzzer.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/download_list
  LIBS launcher_patch test_update_object test_temp_dir)
quorvanel_fuzzer(NAME patch_local_list_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_list_fuzzer.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/local_list
  LIBS launcher_patch test_update_object test_temp_dir)
