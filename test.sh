#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test.
# Extra arguments go to ctest (for example: ./test.sh -L common).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@"
