#!/usr/bin/env bash
# Installs what is missing, builds the client (with its translations) and starts it against the
# stand-in kv-server on loopback, so that it shows live values without a server of your own.
# The tests and benchmarks are ./test.sh's to build.
#
# The client runs on a base directory of its own, build/run-home (XDG_DATA_HOME), with the
# profile "demo" pointing at the stand-in server (discovery off, the server simulating a pump
# station) and the demonstration project as the profile's user project. Without a display (no
# DISPLAY or WAYLAND_DISPLAY) it runs offscreen for KVGUI_RUN_SECONDS seconds (default 15) and
# then stops. With a window as without, the server records every request it answers in
# build/run-home/server-record.jsonl (one JSON line each; a value written on a project page
# shows as a "set" command there), and the count is printed when the client ends. Arguments
# go to the client.
# To use a real kv-server instead, see "Running against a real kv-server" in README.md.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The stand-in server (tools/kvserver-sim) is a Python program: nothing to build.
cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}" --target kvgui kvgui_lrelease

client=build/_kvgui/kvgui/kvgui
home=$PWD/build/run-home
base=$home/kvgui
project=_kvgui/kvgui/qml
mkdir -p "$base/profiles/demo"

offscreen=
[[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]] && offscreen=1

# The stand-in server runs the simulation behind the demonstration project; its record of
# requests shows afterwards what the client asked and wrote.
record=$home/server-record.jsonl
rm -f "$home/server.out" "$record"
tools/kvserver-sim --host 127.0.0.1 --port 0 --demo --record "$record" >"$home/server.out" &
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
echo "run.sh: stand-in kv-server on 127.0.0.1:$port, recording its requests in build/run-home/server-record.jsonl"

# How many requests the server answered, and how many of them wrote a value.
report() {
  local requests=0 writes=0
  # The server writes its record with the first request.
  if [[ -f $record ]]; then
    requests=$(wc -l <"$record")
    writes=$(grep -c '"name": *"set"' "$record" || true)
  fi
  echo "run.sh: the client stopped; the stand-in server answered $requests requests, $writes of them" \
       "writing values (its record: build/run-home/server-record.jsonl)."
}

# The configuration whenever the demo profile is not there (the first run, or after the
# application settings page's Reset, which deletes every profile and empties the configuration);
# otherwise later runs keep what the settings pages changed. The profile and the project at
# every run (the server's port changes).
if [[ ! -f $base/config.qml || ! -f $base/profiles/demo/profcfg.qml ]]; then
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
cat >"$base/profiles/demo/profcfg.qml" <<EOF
import KvGUI

ProfileConfig {
  kvServerHostName: "127.0.0.1"
  kvServerPortNumber: "$port"
  kvServerCommunicationInterval: 200
  kvServerCommunicationTimeout: 2000
  discoveryQueryPort: ""
  discoveryResponsePort: ""
  discoveryCommunicationTimeout: 0
  selectedProjectName: "Demo Project"
}
EOF
# The profile's copy of its project descriptor, as a download of the project leaves it: the
# entry that the demonstration project's profile page shows.
cat >"$base/profiles/demo/projdesc.xml" <<'EOF'
<?xml version="1.0"?>
<KvGuiProjects Version="1.0">
  <KvGuiProject Name="Demo Project" PackageUrl="http://127.0.0.1/demo.zip" Version="5.0.0.0"
                Author="kvgui developers" CreationDT="2026-12-15 00:00:00">
    <Comment>The pump station of the stand-in kv-server.</Comment>
  </KvGuiProject>
</KvGuiProjects>
EOF
rm -rf "$base/profiles/demo/qml"
mkdir -p "$base/profiles/demo/qml"
cp -R "$project/." "$base/profiles/demo/qml/"
# As a project package carries it: the built translation, not its source.
rm -f "$base/profiles/demo/qml/lang/"*.ts
cp build/_kvgui/kvgui/demo-lang/pl_PL.qm "$base/profiles/demo/qml/lang/"

export XDG_DATA_HOME=$home
if [[ -n $offscreen ]]; then
  seconds=${KVGUI_RUN_SECONDS:-15}
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): running the client offscreen" \
       "for $seconds seconds, then stopping it. The tests save pictures of the pages under" \
       "build/screenshots/ (app/ a running project page, demo/ the demonstration project's pages)."
  status=0
  QT_QPA_PLATFORM=offscreen timeout "$seconds" "$client" "$@" || status=$?
  [[ $status -eq 124 ]] && status=0
  report
  exit "$status"
fi
status=0
"$client" "$@" || status=$?
report
exit "$status"
