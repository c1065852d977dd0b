#!/usr/bin/env bash
# Walks the client's whole wizard as a new user meets it, against the stand-in kv-server:
# builds the client if needed, then, inside a private network namespace
# (tests/netns/run-in-netns.sh), starts
#   - python's http.server on loopback with the language package (the built-in pages' Polish
#     translation as pl.qm) and the demonstration project's descriptor and package; the
#     package is served only after its first request has failed (404), so the walk meets a
#     failed first project download on its way,
#   - the stand-in kv-server (tools/kvserver-sim) serving the demonstration table with its
#     simulation running (the pump station moves), the user "bob" with the password "secret",
#     and a discovery responder on the new profile's port 2005; inside the namespace only the
#     namespace's own addresses can ask it,
#   - the client on an empty temporary base directory, with its window.
# It prints what to enter on the pages. Everything ends with the client; the base directory
# goes with it unless KVGUI_WALK_KEEP=1 is set.
#
#   scripts/walk-wizard.sh [client arguments...]
#
# KVGUI_WALK_KEEP=1 keeps the base directory when the client ends and prints where it is and
# how to start the client on it again: KVGUI_WALK_HOME=<folder> runs the walk on that folder
# (the client's base directory is <folder>/kvgui; an empty or new folder starts afresh) and
# never deletes it. The servers listen on the same ports at every walk (inside the namespace
# nothing else has them), so the profile and language package URL saved by one walk reach the
# servers of the next.
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set), or with KVGUI_WALK_SECONDS set,
# the client runs offscreen for that many seconds (default 10) and is stopped; the exit status
# tells whether it was still running then. KVGUI_WALK_NO_BUILD=1 skips the build (the tests
# set it); KVGUI_BUILD_DIR names a build folder other than build/. The window needs a display
# reached through a socket file (a local X server or Wayland); a display over TCP, as ssh
# forwards it, is not reachable from the namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${KVGUI_BUILD_DIR:-$top/build}
client=$build/_kvgui/kvgui/kvgui

if [[ ${KVGUI_WALK_STAGE:-} != inside ]]; then
  if [[ ${KVGUI_WALK_NO_BUILD:-} != 1 ]]; then
    ./scripts/install-deps.sh
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}" --target kvgui kvgui_lrelease
  fi
  for built in "$client" "$build/_kvgui/kvgui/kvgui_pl.qm" "$build/_kvgui/kvgui/demo-lang/pl_PL.qm"; do
    [[ -e $built ]] || { echo "walk-wizard: $built is missing; run without KVGUI_WALK_NO_BUILD" >&2; exit 1; }
  done
  export KVGUI_BUILD_DIR=$build
  KVGUI_WALK_STAGE=inside exec tests/netns/run-in-netns.sh "$top/scripts/walk-wizard.sh" "$@"
fi

# Inside the namespace: loopback and the veth pair are this script's alone.
unset KVGUI_WALK_STAGE
work=$(mktemp -d "${TMPDIR:-/tmp}/kvgui-walk.XXXXXX")
keep=${KVGUI_WALK_KEEP:-}
home=${KVGUI_WALK_HOME:-}
if [[ -n $home ]]; then
  keep=1
elif [[ $keep == 1 ]]; then
  home=$(mktemp -d "${TMPDIR:-/tmp}/kvgui-walk-home.XXXXXX")
else
  home=$work/home
fi
# Fixed ports: a kept base directory names them in its profile and language package URL.
http_port=8000
server_port=4001
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  if [[ $keep == 1 ]]; then
    echo "walk-wizard: the base directory stays: $home/kvgui"
    echo "walk-wizard: to start the client on it again: KVGUI_WALK_HOME=$home $top/scripts/walk-wizard.sh"
  fi
}
trap finish EXIT
served=$work/served
mkdir -p "$served" "$home"

# Waits for a started program's line that matches a pattern and prints the first group; fails
# when the program ends first.
first_match() { # <pid> <file> <sed expression>
  local value
  while kill -0 "$1" 2>/dev/null; do
    value=$(sed -n "$3" "$2" | head -n 1)
    [[ -n $value ]] && { echo "$value"; return 0; }
    sleep 0.1
  done
  return 1
}

python3 -u -m http.server --bind 127.0.0.1 --directory "$served" "$http_port" >"$work/http.out" 2>&1 &
pids+=($!)
first_match "${pids[-1]}" "$work/http.out" 's/.* port \([0-9]*\) .*/\1/p' >/dev/null ||
  { echo "walk-wizard: the HTTP server did not start" >&2; cat "$work/http.out" >&2; exit 1; }
http=http://127.0.0.1:$http_port

# The language package, the demonstration project's package (its translation named by the
# tag that the language page stores), its descriptor and the server's table.
python3 - "$top" "$build" "$served" "$http" "$work/table.json" <<'EOF'
import json, os, sys, zipfile
top, build, served, http, table_path = sys.argv[1:]
with zipfile.ZipFile(os.path.join(served, "lang.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.write(os.path.join(build, "_kvgui/kvgui/kvgui_pl.qm"), "pl.qm")
project = os.path.join(top, "_kvgui/kvgui/qml")
# Made beside the served folder: it is moved in once its first request has failed.
with zipfile.ZipFile(os.path.join(served, "..", "demo.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, names in os.walk(project):
        for name in names:
            if name.endswith((".qml", ".js")) or name == "qmldir":
                path = os.path.join(folder, name)
                z.write(path, os.path.relpath(path, project))
    z.write(os.path.join(build, "_kvgui/kvgui/demo-lang/pl_PL.qm"), "lang/pl.qm")
with open(os.path.join(served, "projdesc.xml"), "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0"?>\n<KvGuiProjects Version="1.0">\n'
            '  <KvGuiProject Name="Demo Project" PackageUrl="%s/demo.zip" Version="5.0.0.0"'
            ' Author="kvgui developers" CreationDT="2026-12-15 00:00:00">\n'
            '    <Comment Lang="pl">Stacja pomp stand-in kv-servera.</Comment>\n'
            '    <Comment>The pump station of the stand-in kv-server.</Comment>\n'
            '  </KvGuiProject>\n</KvGuiProjects>\n' % http)
with open(os.path.join(top, "tools/kvserver_sim/demo_table.json"), encoding="utf-8") as f:
    table = json.load(f)
for variable in table["variables"]:
    variable["wr"] = 1
table["variables"].append({"name": "kvmanager.kvgui.project.url", "type": "T_STRING",
                           "value": http + "/projdesc.xml"})
table["users"] = {"bob": {"password": "secret"}}
with open(table_path, "w", encoding="utf-8") as f:
    json.dump(table, f)
EOF

# The package comes once the first request for it has been answered 404.
(
  until grep -q '"GET /demo.zip HTTP/[0-9.]*" 404' "$work/http.out" 2>/dev/null; do sleep 0.2; done
  mv "$work/demo.zip" "$served/demo.zip"
) &
pids+=($!)

# The stand-in server as --demo runs it, its simulation moving the pump station, on the
# demonstration table with the walk's additions above.
PYTHONPATH=$top/tools python3 -c '
import sys
from kvserver_sim import cli, simulation
simulation.DEMO_TABLE = sys.argv[1]
sys.exit(cli.main(sys.argv[2:]))' "$work/table.json" --demo --host 0.0.0.0 --port "$server_port" \
  --credentials required --discovery 2005 --app-uid pump-station --app-name pump-station \
  --kvprotocol-version 1.0 --discovery-reply-source "$KV_NETNS_ADDR2" --record "$work/server-record.jsonl" \
  >"$work/server.out" 2>&1 &
pids+=($!)
first_match "${pids[-1]}" "$work/server.out" 's/^port \([0-9]*\)$/\1/p' >/dev/null ||
  { echo "walk-wizard: the stand-in kv-server did not start" >&2; cat "$work/server.out" >&2; exit 1; }

cat <<EOF
walk-wizard: inside a private network namespace: the stand-in kv-server "pump-station" on
  $KV_NETNS_ADDR2:$server_port (discovery port 2005), the packages at $http,
  the client's base directory $home/kvgui$([[ $keep == 1 ]] && echo " (kept when the client ends)").
What to enter (a base directory kept from an earlier walk starts where that walk ended):
  1. Language page: its first download goes to the configured update server, which cannot be
     reached from the namespace ("Error"). Switch on "Advanced Language Settings", enter
        $http/lang.zip
     as "Languages Package URL" and tap "Update URL". Within seconds the list offers
     "polski (pl) - Polish"; choose a language, then OK.
  2. Profiles page: New.
  3. Auto-configuration page: Credentials, user name "bob", password "secret", OK. The server
     appears as "[v]pump-station - $KV_NETNS_ADDR2" (without credentials it shows "x");
     tap it, then OK.
  4. Summary page: tap "Demo Project-5.0.0.0" (its comment shows), OK.
  5. Project update page: the descriptor and package download by themselves, but the
     package is not there at first: "Error", "The server answered with HTTP status 404.",
     and OK is not offered (there is no project to show yet). Tap Update: now the package
     comes ("OK" in green); OK runs the project, which shows the stand-in server's pump
     station, its values moving.
EOF

export XDG_DATA_HOME=$home
if [[ -n ${KVGUI_WALK_SECONDS:-} || ( -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ) ]]; then
  seconds=${KVGUI_WALK_SECONDS:-10}
  echo "walk-wizard: running the client offscreen for $seconds seconds"
  status=0
  QT_QPA_PLATFORM=offscreen timeout "$seconds" "$client" "$@" || status=$?
  if [[ $status -ne 124 ]]; then
    echo "walk-wizard: the client ended early (status $status)" >&2
    exit 1
  fi
  [[ -f $home/kvgui/config.qml ]] || { echo "walk-wizard: the client made no base directory" >&2; exit 1; }
  echo "walk-wizard: the client started on $home/kvgui and was stopped"
  exit 0
fi
"$client" "$@"
