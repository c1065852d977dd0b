#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the client.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
client=build/_kvgui/kvgui/kvgui
if [[ ! -x $client ]]; then
  echo "run.sh: everything built, but the client kvgui is not built yet: there is nothing to start."
  exit 0
fi
exec "$client" "$@"
