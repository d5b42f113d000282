#!/usr/bin/env bash
# The start-up recovery of a record of 1,000 results being put in place
# against ten times that of 100: the same when the time grows with the record.
set -euo pipefail
BUILD_DIR="${BUILD_DIR:?BUILD_DIR not set}"
exec "$BUILD_DIR/bin/bench_recovery" "$@"
