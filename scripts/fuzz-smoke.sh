#!/usr/bin/env bash
# Builds the fuzz targets alone (the `fuzz` preset: Clang, libFuzzer, ASan and
# UBSan) and runs each for a short, bounded time on its seeds. Fails when a
# target crashes, leaks, hits undefined behaviour or breaks a rule it checks;
# the input that did it is kept in build-fuzz/fuzz/artifacts/.
# FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
seconds="${FUZZ_SECONDS:-20}"
export CORVEX_ROOT="${CORVEX_ROOT:-$(mktemp -d -t corvex-fuzz.XXXXXX)}"

cmake --preset fuzz -DCORVEX_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"
