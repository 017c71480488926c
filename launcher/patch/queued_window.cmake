# What the two queued windows of the update runs share (the main window and
# the headless patcher's terminal): message copies, text cut, box rule.
target_sources(launcher_patch PRIVATE ${CMAKE_CURRENT_LIST_DIR}/queued_window.cpp)

quorvanel_test(NAME patch_queued_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/queued_window_test.cpp
  LIBS launcher_patch)
