#!/usr/bin/env bash
# Installs every Debian package that the build, the application and the tests need.
# Idempotent: when everything is present it only asks dpkg and prints nothing.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config python3 zip unzip iproute2 util-linux curl openssl
  qt6-base-dev qt6-declarative-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-dialogs qml6-module-qtquick-shapes qml6-module-qtquick-templates
  qml6-module-qtquick-window qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qt-labs-folderlistmodel qml6-module-qttest
  libboost1.81-dev libboost-program-options1.81-dev libboost-filesystem1.81-dev
  libboost-thread1.81-dev libboost-date-time1.81-dev libboost-chrono1.81-dev
  libboost-system1.81-dev
  libssl-dev libcurl4-openssl-dev libminizip-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null 2>&1 || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
