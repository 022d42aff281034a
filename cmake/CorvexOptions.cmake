# One interface target carries the language level, warnings and sanitizer flags;
# every target of the project links it and nothing is added to global flags.
option(CORVEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(CORVEX_WERROR "Treat warnings as errors" OFF)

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
