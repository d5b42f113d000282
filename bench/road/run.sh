#!/usr/bin/env bash
# A ~2-minute 1080p clip through the client's whole road (task created ->
# record finished) against the box emulator, beside md5sum + curl doing the
# same upload, polling and download against the same emulator; then a
# 1-minute 1080p clip the client splits into four parts and joins, beside
# the same parts sent with curl and joined with one ffmpeg concat run: once
# all sent at the same time (road/split), once sent as the client's scheduler
# paces uploads, one every three seconds (road/split-paced). bench/run calls
# this inside a private network namespace with BUILD_DIR set.
set -euo pipefail
: "${BUILD_DIR:?}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/bench-road.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/bench_road" \
  --emulator "$BUILD_DIR/bin/box-emulator" \
  --bin "$BUILD_DIR/bin" \
  --work "$WORK" \
  --seconds "${ROAD_SECONDS:-120}" \
  --split-seconds "${ROAD_SPLIT_SECONDS:-60}"
