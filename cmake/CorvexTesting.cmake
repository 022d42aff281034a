# corvex_test(NAME name SOURCES ... [LIBS ...] [LABELS ...])
# Builds one GoogleTest program and registers its cases with CTest, each with
# every label given (unit when none is): unit, integration, gui.
include(GoogleTest)

function(corvex_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE corvex_options GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "CORVEX_TEST=1")
    # gtest_discover_tests flattens a list-valued property into its own
    # arguments, so the labels are set by a script of ours that CTest reads
    # after the discovery's, on the list of cases the discovery leaves in
    # <name>_TESTS.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${labels_file}
        "if(${T_NAME}_TESTS)\n"
        "    set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
