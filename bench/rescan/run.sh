#!/usr/bin/env bash
# The longest time the window's thread stands still while a rescan of the
# watched folder meets 50 files, against the length of the rescan.
set -euo pipefail
BUILD_DIR="${BUILD_DIR:?BUILD_DIR not set}"
export QT_QPA_PLATFORM=offscreen
exec "$BUILD_DIR/bin/bench_rescan" "$@"
