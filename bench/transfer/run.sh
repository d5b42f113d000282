#!/usr/bin/env bash
# Upload (with its MD5) and download of a 1 GiB file through NetworkManager
# and through md5sum + curl, against one box emulator on loopback. bench/run
# calls this inside a private network namespace with BUILD_DIR and ROOT set.
set -euo pipefail
: "${BUILD_DIR:?}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/bench-transfer.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
"$BUILD_DIR/bin/bench_transfer" \
  --emulator "$BUILD_DIR/bin/box-emulator" \
  --ffmpeg "$BUILD_DIR/bin/ffmpeg/ffmpeg" \
  --work "$WORK" \
  --size "${TRANSFER_BYTES:-1073741824}"
