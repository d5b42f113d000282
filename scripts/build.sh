#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default: build/): with no arguments
# everything (the client, the box emulator, the update server, the tests and
# the benchmarks), else only the named targets and what they need.
# JOBS limits how many compilers run at once (default: every core).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
GEN=()
if command -v ninja >/dev/null 2>&1; then GEN=(-G Ninja); fi
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" "${GEN[@]}" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
fi
# Qt's automoc/autouic can miss files added since the last build; when the
# set of source files changed, make every autogen step run again.
list=$( (cd "$ROOT" && find app core storage media device shell tasks workspace results admin legacy platform \
         tests tools bench resources -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.ui' -o -name '*.qrc' \) \
         2>/dev/null || true) | sort | md5sum | cut -d' ' -f1)
if [ "$(cat "$BUILD_DIR/.source-list" 2>/dev/null)" != "$list" ]; then
  find "$BUILD_DIR" -path '*_autogen/timestamp' -delete 2>/dev/null || true
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" "${targets[@]}"
# Only a full build has made every autogen step of the new list run.
if [ $# -eq 0 ]; then
  echo "$list" > "$BUILD_DIR/.source-list"
fi
