# Update object and tokenizers.
target_sources(launcher_patch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update.cpp)
target_link_libraries(launcher_patch PUBLIC platform_files)

quorvanel_test(NAME patch_update_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/token_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/update_test.cpp
  LIBS launcher_patch test_update_object test_recording_window test_temp_dir)

quorvanel_fuzzer(NAME quorvanel_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/token_fuzzer.cpp
  LIBS launcher_patch
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus)
