# HTTP transfer, echo probe and server choice.
target_sources(launcher_patch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/net_http.cpp)
target_link_libraries(launcher_patch PUBLIC platform_http platform_clock platform_files)

quorvanel_test(NAME patch_transfer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_http_test.cpp
  LIBS launcher_patch test_http_server test_recording_window test_own_folder)
target_compile_options(patch_transfer_test PRIVATE -Wno-missing-field-initializers)
