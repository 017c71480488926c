# quorvanel_add_modules(DIR): adds DIR itself when it has a CMakeLists.txt, else
# every subfolder of DIR (recursively) that has one. Modules may link to targets
# of modules added later; CMake resolves target names at generate time.
function(quorvanel_add_modules dir)
  set(abs ${CMAKE_SOURCE_DIR}/${dir})
  if(EXISTS ${abs}/CMakeLists.txt)
    add_subdirectory(${abs})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true ${abs}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${child})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${child})
      quorvanel_add_modules(${rel})
    endif()
  endforeach()
endfunction()
