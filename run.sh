#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the client.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
client=build/_kvgui/kvgui/kvgui
if [[ ! -x $client ]]; then
  echo "run.sh: everything built, but the client kvgui is not built yet: there is nothing to start."
  exit 0
fi
exec "$client" "$@"
