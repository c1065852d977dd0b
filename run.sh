#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the client against the stand-in
# kv-server on loopback, so that it shows live values without a server of your own.
#
# The client runs on a base directory of its own, build/run-home (XDG_DATA_HOME), with the
# profile "demo" pointing at the stand-in server (discovery off) and a small project of a few
# variables. Without a display (no DISPLAY or WAYLAND_DISPLAY) it runs offscreen for
# KVGUI_RUN_SECONDS seconds (default 15) and then stops. Arguments go to the client.
# To use a real kv-server instead, see "Running against a real kv-server" in README.md.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh

client=build/_kvgui/kvgui/kvgui
home=$PWD/build/run-home
base=$home/kvgui
project=_kvgui/kvgui/tests/fixtures/project
mkdir -p "$base/profiles/demo"

# The stand-in server: its table, and the port it picked (its first output line).
cat >"$home/server-table.json" <<'EOF'
{"variables": [
  {"name": "plant.temperature", "type": "T_INT", "value": "21"},
  {"name": "plant.setpoint", "type": "T_UINT", "value": "22"},
  {"name": "plant.counter", "type": "T_LONGLONG", "value": "9000000000"},
  {"name": "plant.flags", "type": "T_UINTHEX", "value": "0x1f"},
  {"name": "plant.label", "type": "T_STRING", "value": "oven 1"},
  {"name": "plant.mode", "type": "T_STRING", "value": "auto"}
]}
EOF
offscreen=
[[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]] && offscreen=1
# Offscreen, the server's record of requests shows afterwards that the client talked to it.
record=()
[[ -n $offscreen ]] && record=(--record "$home/server-record.jsonl")
rm -f "$home/server.out" "$home/server-record.jsonl"
tools/kvserver-sim --host 127.0.0.1 --port 0 --table "$home/server-table.json" "${record[@]}" \
  >"$home/server.out" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$home/server.out" 2>/dev/null | head -n 1)
  [[ -n $port ]] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $port ]]; then
  echo "run.sh: the stand-in kv-server did not start" >&2
  exit 1
fi
echo "run.sh: stand-in kv-server on 127.0.0.1:$port"

# The configuration once (later runs keep what the settings pages changed), the profile and
# the project at every run (the server's port changes).
if [[ ! -f $base/config.qml ]]; then
  cat >"$base/config.qml" <<'EOF'
import KvGUI

Config {
  logLevel: "Info"
  logSink: "Console"
  logParam: ""
  currentProfileName: "demo"
  currentLanguage: "en"
}
EOF
fi
sed "s/@PORT@/$port/" _kvgui/kvgui/tests/fixtures/profcfg.qml >"$base/profiles/demo/profcfg.qml"
rm -rf "$base/profiles/demo/qml"
mkdir -p "$base/profiles/demo/qml"
cp "$project/main.qml" "$project/global.qml" "$base/profiles/demo/qml/"

export XDG_DATA_HOME=$home
if [[ -n $offscreen ]]; then
  seconds=${KVGUI_RUN_SECONDS:-15}
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): running the client offscreen" \
       "for $seconds seconds, then stopping it. The tests save a picture of the project page as" \
       "build/screenshots/app/project-page.png."
  status=0
  QT_QPA_PLATFORM=offscreen timeout "$seconds" "$client" "$@" || status=$?
  [[ $status -eq 124 ]] && status=0
  requests=$(wc -l <"$home/server-record.jsonl" 2>/dev/null || echo 0)
  echo "run.sh: the client stopped; the stand-in server answered $requests requests" \
       "(its record: build/run-home/server-record.jsonl)."
  exit "$status"
fi
"$client" "$@"
