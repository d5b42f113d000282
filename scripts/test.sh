#!/usr/bin/env bash
# Set-up, build, then every test under CTest inside a private network
# namespace: only loopback exists there, so no test can reach another host.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/setup.sh"
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
export BUILD_DIR
exec unshare -n -- bash -c '
  set -e
  ip link set lo up
  cd "$BUILD_DIR"
  ctest --output-on-failure -j "${CTEST_JOBS:-$(nproc)}" "$@"
' ctest-in-netns "$@"
