#!/usr/bin/env bash
# Builds the project and runs its tests in every configuration, then checks
# the formatting:
#   default  optimized build, warnings are errors, every test
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer, warnings are errors, every test
#   tsan     ThreadSanitizer: only the threaded modules' tests (label `threaded`)
#   fuzz     each libFuzzer target for a short bounded time (scripts/fuzz-smoke.sh)
#   format   scripts/check-format.sh
# A failing step does not stop the later ones; the script fails if any step
# failed and ends with one line per step. The format check comes last so that
# a formatting slip never hides a test result, and its list of files is at
# the end of the log where it is read.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
export CORVEX_ROOT="${CORVEX_ROOT:-$(mktemp -d -t corvex-test.XXXXXX)}"
export QT_QPA_PLATFORM=offscreen

status=0
summary=()
step() {
    local name=$1 start=$SECONDS
    shift
    echo "=== $name"
    if "$@"; then
        summary+=("ok      $name ($((SECONDS - start)) s)")
    else
        summary+=("FAILED  $name ($((SECONDS - start)) s)")
        status=1
    fi
}

# All targets and all tests of one preset.
build_and_test() {
    cmake --preset "$1" >/dev/null &&
        cmake --build --preset "$1" -j "$jobs" &&
        ctest --preset "$1" -j "$jobs"
}

# ThreadSanitizer (GCC 12, LLVM 14) cannot place its shadow memory when the
# kernel randomizes mappings with more than 28 bits (vm.mmap_rnd_bits, raised
# by newer kernels); the tests then run with address randomization off.
without_wide_aslr() {
    if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ]; then
        setarch "$(uname -m)" -R "$@"
    else
        "$@"
    fi
}

# Only the programs whose tests are labelled `threaded` (the build preset's target).
tsan() {
    cmake --preset tsan >/dev/null &&
        cmake --build --preset tsan -j "$jobs" &&
        without_wide_aslr ctest --preset tsan -j "$jobs"
}

step "default: build and all tests" build_and_test default
step "asan: build and all tests" build_and_test asan
step "tsan: threaded tests" tsan
step "fuzz: smoke run of each target" scripts/fuzz-smoke.sh
step "format check" scripts/check-format.sh

echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
