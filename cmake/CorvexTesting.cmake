# corvex_test(NAME name SOURCES ... [LIBS ...] [LABELS ...])
# Builds one GoogleTest program and registers its cases with CTest.
# Labels: unit (the default), integration, gui (opens windows), threaded
# (runs threads; also built and run under ThreadSanitizer). Every label has a
# build target corvex_<label>_tests, so a preset builds exactly the programs
# whose tests it runs (`cmake --build --preset tsan` builds corvex_threaded_tests).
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
    # The labels go on after discovery, onto the cases the discovery listed in
    # ${T_NAME}_TESTS: a list of labels handed through gtest_discover_tests'
    # PROPERTIES loses its separators on the way.
    set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(CONFIGURE OUTPUT ${label_script} CONTENT [=[
if(@T_NAME@_TESTS)
    set_tests_properties(${@T_NAME@_TESTS} PROPERTIES LABELS "@T_LABELS@")
endif()
]=] @ONLY)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
    foreach(label IN LISTS T_LABELS)
        if(NOT TARGET corvex_${label}_tests)
            add_custom_target(corvex_${label}_tests)
        endif()
        add_dependencies(corvex_${label}_tests ${T_NAME})
    endforeach()
endfunction()
