#!/usr/bin/env bash
# A 2 GiB file copied by the copy-in queue (job added, finish signal awaited)
# beside cp followed by sync --data of the copy, three times each in turns.
# bench/run calls this with BUILD_DIR and ROOT set.
set -euo pipefail
: "${BUILD_DIR:?}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/bench-copy.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
"$BUILD_DIR/bin/bench_copy" \
  --work "$WORK" \
  --size "${COPY_BYTES:-2147483648}" \
  --rounds "${COPY_ROUNDS:-3}"
