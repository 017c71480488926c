# Verified updates: the run's manifest check, the checks of fetched and
# installed files against it, and the free-space check before downloading.
target_sources(launcher_patch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/verified_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verified_tree.cpp)
