# mgw_add_test(NAME SOURCES src... LIBS lib... [LABELS label...])
# One GoogleTest executable, registered with CTest test by test.
# Tests run with the program directory as working directory's neighbour,
# an offscreen Qt platform and a private Windows directory per test run.
function(mgw_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    MGW_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    MGW_BIN_DIR="${MGW_BIN_DIR}")
  set(label_properties "")
  if(T_LABELS)
    set(label_properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${label_properties}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MGW_BIN_DIR=${MGW_BIN_DIR}")
endfunction()

# mgw_add_screenshot_test(NAME target TEST test SOURCES src... LIBS lib...)
# One GoogleTest executable that shows windows on a real X server: CTest runs
# it as `test` under xvfb-run with the xcb platform (when xvfb-run is
# there); it saves its pictures into the build's tests/ directory
# (MGW_SCREENSHOT_DIR).
function(mgw_add_screenshot_test name)
  cmake_parse_arguments(T "" "TEST" "SOURCES;LIBS" ${ARGN})
  find_program(MGW_XVFB_RUN xvfb-run)
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    MGW_BIN_DIR="${MGW_BIN_DIR}" MGW_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/tests")
  if(MGW_XVFB_RUN)
    add_test(NAME ${T_TEST}
             COMMAND ${MGW_XVFB_RUN} -a -s "-screen 0 1024x768x24"
                     env QT_QPA_PLATFORM=xcb $<TARGET_FILE:${name}>)
  endif()
endfunction()
