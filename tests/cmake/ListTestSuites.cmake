# Included by CTest (see TestSuites.cmake): writes one add_test per suite of tovi_suites_program into
# tovi_suites_file when the program or its settings (properties) are newer than that file, then
# includes it.
if(NOT EXISTS "${tovi_suites_file}" OR "${tovi_suites_program}" IS_NEWER_THAN "${tovi_suites_file}"
   OR "${tovi_suites_settings}" IS_NEWER_THAN "${tovi_suites_file}")
    execute_process(COMMAND "${tovi_suites_program}" --gtest_list_tests
        WORKING_DIRECTORY "${tovi_suites_directory}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors
        RESULT_VARIABLE result TIMEOUT 60)
    if(NOT result EQUAL 0)
        # A program that cannot list its tests is one failing test, with the reason in its output
        # (nothing is written: the next run lists again).
        get_filename_component(name "${tovi_suites_program}" NAME)
        add_test("${name}.ListingTests" "${tovi_suites_program}" --gtest_list_tests)
        return()
    endif()
    # Suite lines are the unindented ones ("Suite." or "Prefix/Suite/0.  # TypeParam = ...").
    string(REGEX MATCHALL "\n[A-Za-z0-9_/]+\\." suites "\n${listing}")
    set(tests "")
    foreach(suite ${suites})
        string(STRIP "${suite}" suite)
        string(REGEX REPLACE "\\.$" "" suite "${suite}")
        string(APPEND tests "add_test([==[${suite}]==] [==[${tovi_suites_program}]==] "
            "[==[--gtest_filter=${suite}.*]==] --gtest_also_run_disabled_tests)\n"
            "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${tovi_suites_directory}]==] "
            # A suite whose every case skipped itself (no X server, say) is reported as skipped.
            "SKIP_REGULAR_EXPRESSION [==[\\[  PASSED  \\] 0 tests]==]${tovi_suites_properties})\n")
    endforeach()
    file(WRITE "${tovi_suites_file}" "${tests}")
endif()
include("${tovi_suites_file}")
