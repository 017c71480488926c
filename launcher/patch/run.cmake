# Update runs: the download loop, the start-up run and the check-files run.
# Their tests run whole trees end to end (tests/update_runs).
target_sources(launcher_patch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/download_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpack_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_run.cpp)

quorvanel_test(NAME patch_folder_lock_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_lock_test.cpp
  LIBS launcher_patch test_temp_dir)
