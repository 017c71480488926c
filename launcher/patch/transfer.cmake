# HTTP transfer, echo probe and server choice.
target_sources(launcher_patch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/net_http.cpp)
target_link_libraries(launcher_patch PUBLIC platform_http platform_clock platform_files)
