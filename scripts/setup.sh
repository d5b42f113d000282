#!/usr/bin/env bash
# Installs every Debian 12 package the client, its tests and benchmarks need.
# Quick when everything is present already.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config ccache
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite qttools5-dev qttools5-dev-tools
  libcurl4-openssl-dev curl libcpp-httplib-dev libssl-dev libpcap-dev libmpv-dev
  libxcb1-dev python3 ffmpeg mpv xvfb xauth fonts-wqy-microhei iproute2 iputils-arping procps
  qttranslations5-l10n
)
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
