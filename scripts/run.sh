#!/usr/bin/env bash
# The main job: builds the project and runs its newest runnable piece.
# For now that is kreg, showing the machine registry's adapter keys.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
echo "run: kreg query HKLM\\SYSTEM /s  (the machine registry)"
./build/tools/kreg/kreg query 'HKLM\SYSTEM' /s || true
