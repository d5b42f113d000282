#!/usr/bin/env bash
# Start-up time and idle memory of vintrel beside a minimal Qt window program.
set -euo pipefail
BUILD_DIR="${BUILD_DIR:?BUILD_DIR not set}"
exec "$BUILD_DIR/bin/bench_startup" "$@"
