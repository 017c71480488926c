# Verified updates: the run's manifest check, the checks of fetched and
# installed files against it, and the free-space check before downloading.
target_sources(launcher_patch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/verified_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verified_tree.cpp)

quorvanel_test(NAME patch_verified_tree_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/verified_tree_test.cpp
  LIBS launcher_patch)
