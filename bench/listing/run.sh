#!/usr/bin/env bash
# Listing 10,000 small files on the "My files" page (sorted by size and by
# time, first page of tiles shown) against a bare QDir::entryInfoList with
# the same sort of the same folder; memory with tiles never shown.
set -euo pipefail
BUILD_DIR="${BUILD_DIR:?BUILD_DIR not set}"
export QT_QPA_PLATFORM=offscreen
exec "$BUILD_DIR/bin/bench_listing" "$@"
