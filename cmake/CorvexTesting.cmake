# corvex_test(NAME name SOURCES ... [LIBS ...] [LABELS ...])
# Builds one GoogleTest program and registers its cases with CTest.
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
        PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "CORVEX_TEST=1")
endfunction()
