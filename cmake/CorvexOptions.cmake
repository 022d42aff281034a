# One interface target carries the language level, warnings and sanitizer flags;
# every target of the project links it and nothing is added to global flags.
option(CORVEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(CORVEX_TSAN "Build with ThreadSanitizer (run only the tests labelled 'threaded')" OFF)
option(CORVEX_BUILD_FUZZ
    "Build the libFuzzer targets (Clang only) and instrument every target for their coverage" OFF)
option(CORVEX_WERROR "Treat warnings as errors" OFF)

if(CORVEX_TSAN AND CORVEX_SANITIZE)
    message(FATAL_ERROR "CORVEX_TSAN and CORVEX_SANITIZE exclude each other: "
                        "ThreadSanitizer cannot share a program with AddressSanitizer")
endif()

add_library(corvex_options INTERFACE)
target_compile_features(corvex_options INTERFACE cxx_std_20)
target_compile_options(corvex_options INTERFACE -Wall -Wextra -Wpedantic)
if(CORVEX_WERROR)
    target_compile_options(corvex_options INTERFACE -Werror)
endif()
if(CORVEX_SANITIZE)
    target_compile_options(corvex_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(corvex_options INTERFACE -fsanitize=address,undefined)
endif()
if(CORVEX_TSAN)
    target_compile_options(corvex_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(corvex_options INTERFACE -fsanitize=thread)
endif()
# Coverage feedback for the fuzzers in every library they reach; the fuzz
# programs themselves link libFuzzer's main (fuzz/CMakeLists.txt).
if(CORVEX_BUILD_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(corvex_options INTERFACE -fsanitize=fuzzer-no-link)
elseif(CORVEX_BUILD_FUZZ)
    message(STATUS "CORVEX_BUILD_FUZZ: the fuzz targets need Clang; not built with "
                   "${CMAKE_CXX_COMPILER_ID}")
endif()
