#!/usr/bin/env bash
# Builds the project twice (normal, and with AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
export CORVEX_ROOT="${CORVEX_ROOT:-$(mktemp -d -t corvex-test.XXXXXX)}"
export QT_QPA_PLATFORM=offscreen

status=0
for preset in default asan; do
    echo "=== build: $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "=== test: $preset"
    ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
