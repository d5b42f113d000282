#!/usr/bin/env bash
# Probing 50 generated files through ZNUtil (stream facts, duration, audio
# codec, bit rate) against the same ffprobe command lines run directly.
set -euo pipefail
BUILD_DIR="${BUILD_DIR:?BUILD_DIR not set}"
exec "$BUILD_DIR/bin/bench_probe" "$@"
