#!/usr/bin/env bash
# Installs the Debian packages Tessarine needs, when any is missing: the build
# tools and libraries, and what the desktop program needs at run time (Qt's
# SVG plugins draw its icons; xdg-utils opens members in their applications).
# Usage: scripts/deps.sh [extra-package...]
set -euo pipefail
pkgs=(cmake g++ make pkg-config libssl-dev libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev qt6-base-dev libqt6svg6 xdg-utils ccache "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
