# HTTP transfer, echo probe and server choice.
target_sources(launcher_patch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/body_sink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icmp_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partial_download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/select_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sent_ahead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_failover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timeout_budget.cpp)
target_link_libraries(launcher_patch PUBLIC platform_http platform_icmp platform_clock platform_files)

quorvanel_test(NAME patch_transfer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_http_test.cpp
  LIBS launcher_patch test_http_server test_recording_window test_update_log test_temp_dir
  LABELS tsan)

quorvanel_test(NAME patch_server_choice_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_server_test.cpp
  LIBS launcher_patch test_http_server test_own_folder test_private_net test_update_object test_update_log
  TIMEOUT 60)

quorvanel_fuzzer(NAME patch_host_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/patch_host_fuzzer.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/patch_host
  LIBS launcher_patch)
quorvanel_fuzzer(NAME patch_resume_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resume_fuzzer.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds/resume
  LIBS launcher_patch)
