#!/usr/bin/env bash
# A 10 s 1080p H.265 comparison played in the one-window player (two panes,
# software rendering, offscreen) beside two "mpv --vo=null" processes
# playing the same two files.
set -euo pipefail
BUILD_DIR="${BUILD_DIR:?BUILD_DIR not set}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
exec "$BUILD_DIR/bin/bench_playback" "$@"
