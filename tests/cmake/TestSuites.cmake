# One CTest test per GoogleTest suite of a test program: `tovi_add_test_suites(<program> PROPERTIES
# <name> <value> ...)`. Each test runs the program once for its whole suite (--gtest_filter=Suite.*),
# so a program's start (dynamic loading of the sanitized libraries, a QApplication) is paid once per
# suite rather than once per test case. A failing test's output names the failing cases.
#
# The suites are listed when CTest starts and the program (or these settings) is newer than the last
# listing, as gtest_discover_tests' PRE_TEST mode does. Property values may be lists (several ENVIRONMENT
# variables).
set(TOVI_TEST_SUITES_LISTER ${CMAKE_CURRENT_LIST_DIR}/ListTestSuites.cmake)

function(tovi_add_test_suites program)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
    set(properties "")
    list(LENGTH arg_PROPERTIES count)
    math(EXPR last "${count} - 1")
    foreach(index RANGE 0 ${last} 2)
        math(EXPR value_index "${index} + 1")
        list(GET arg_PROPERTIES ${index} name)
        list(GET arg_PROPERTIES ${value_index} value)
        string(REPLACE "\\;" ";" value "${value}") # a list value arrives with its separators escaped
        string(APPEND properties " ${name} [==[${value}]==]")
    endforeach()
    set(prefix "${CMAKE_CURRENT_BINARY_DIR}/${program}")
    file(GENERATE OUTPUT "${prefix}_suites_include.cmake" CONTENT
"set(tovi_suites_program [==[$<TARGET_FILE:${program}>]==])
set(tovi_suites_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(tovi_suites_file [==[${prefix}_suites.cmake]==])
set(tovi_suites_properties [===[${properties}]===])
set(tovi_suites_settings [==[${prefix}_suites_include.cmake]==])
include([==[${TOVI_TEST_SUITES_LISTER}]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${prefix}_suites_include.cmake")
endfunction()
