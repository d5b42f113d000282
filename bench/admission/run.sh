#!/usr/bin/env bash
# The longest time the window's thread waits for the task list while the
# scheduler's pass probes 20 new files, against the whole pass.
set -euo pipefail
BUILD_DIR="${BUILD_DIR:?BUILD_DIR not set}"
exec "$BUILD_DIR/bin/bench_admission" "$@"
