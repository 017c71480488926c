include(GoogleTest)

if(QUORVANEL_FUZZ)
  add_custom_target(fuzzers)  # the fuzz preset builds only this
  # Every fuzzer and its seed corpus in the tree, one "NAME<TAB>SEEDS" line
  # each, for scripts/fuzz.
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "")
endif()
# The threaded code's tests (label "tsan"): all the tsan preset builds.
add_custom_target(tsan_tests)

# quorvanel_test(NAME n SOURCES ... LIBS ... [DEFINITIONS d ...] [DEPENDS target ...] [LABELS label]
#                [TIMEOUT s])
# (one label: the discovered tests take their properties as one flat list)
# One GoogleTest program, each of its tests registered with CTest; DEPENDS
# names the programs it starts. Nothing without BUILD_TESTING.
function(quorvanel_test)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;DEFINITIONS;DEPENDS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE quorvanel_tree ${T_LIBS}
                        GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Tests find the built programs through QUORVANEL_BIN_DIR and the tree's
  # own files through the compile-time QUORVANEL_SOURCE_DIR.
  target_compile_definitions(${T_NAME} PRIVATE QUORVANEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ${T_DEFINITIONS})
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  set(properties TIMEOUT ${T_TIMEOUT} ENVIRONMENT "QUORVANEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(T_LABELS)
    list(APPEND properties LABELS ${T_LABELS})
  endif()
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(tsan_tests ${T_NAME})
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# quorvanel_test_program(NAME n SOURCES ... [LIBS ...])
# A program that tests start (a probe, a stand-in), built into build/tests
# beside them; nothing without BUILD_TESTING.
function(quorvanel_test_program)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${P_NAME} ${P_SOURCES})
  target_link_libraries(${P_NAME} PRIVATE quorvanel_tree ${P_LIBS})
  set_target_properties(${P_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# quorvanel_fuzzer(NAME n SOURCES ... LIBS ... [CORPUS dir])
# A libFuzzer program; the test suite runs it for a few seconds (label "fuzz"),
# scripts/fuzz as long as asked. The fuzz preset builds every library with
# -fsanitize=fuzzer-no-link, so the code under test is instrumented too; only
# the fuzzer itself links the libFuzzer driver.
function(quorvanel_fuzzer)
  if(NOT QUORVANEL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  add_dependencies(fuzzers ${F_NAME})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE quorvanel_tree ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(work ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}.corpus)
  set(seeds "")
  if(F_CORPUS)
    set(seeds ${F_CORPUS})
  endif()
  add_test(NAME fuzz.${F_NAME}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${F_NAME}>' -max_total_time=$\{QUORVANEL_FUZZ_SECONDS:-5\} -timeout=10 '${work}' ${seeds}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 600)
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${F_NAME}\t${seeds}\n")
endfunction()
