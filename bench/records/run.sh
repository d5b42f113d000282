#!/usr/bin/env bash
# The records page with 10 rows shown: a task table of 5,000 finished rows
# against one of 50, in the same run (thumbnails cached).
set -euo pipefail
BUILD_DIR="${BUILD_DIR:?BUILD_DIR not set}"
export QT_QPA_PLATFORM=offscreen
exec "$BUILD_DIR/bin/bench_records" "$@"
