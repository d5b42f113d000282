#!/usr/bin/env bash
# Set-up, build, start the box emulator on loopback and open the client
# against it from a working folder whose config.ini points at loopback.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
WORK="${WORK_DIR:-$ROOT/work-run}"
BOX_IP="${BOX_IP:-127.0.0.1}"
BOX_PORT="${BOX_PORT:-10048}"
"$ROOT/scripts/setup.sh"
# Only what runs here: the client (with the module and the translations that
# ship beside it), the box emulator and the update server. The tests and the
# benchmarks are built by scripts/test.sh and bench/run.
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh" vintrel box-emulator update-server
mkdir -p "$WORK/box"
cd "$WORK"
# The box, the update server: loopback only.
touch config.ini
python3 - "$BOX_IP" "$BOX_PORT" <<'PY' 2>/dev/null || true
import configparser, sys
c = configparser.RawConfigParser(); c.optionxform = str
c.read("config.ini")
for s in ("config", "appSet"):
    if not c.has_section(s): c.add_section(s)
c.set("config", "serverIp", sys.argv[1]); c.set("config", "serverPort", sys.argv[2])
c.set("appSet", "ZNInner", "1")
with open("config.ini", "w") as f: c.write(f, space_around_delimiters=False)
PY
if ! grep -q "serverIp=$BOX_IP" config.ini; then
  printf '[config]\nserverIp=%s\nserverPort=%s\n\n[appSet]\nZNInner=1\n' "$BOX_IP" "$BOX_PORT" > config.ini
fi
"$BUILD_DIR/bin/box-emulator" --address "$BOX_IP" --port "$BOX_PORT" --work-dir "$WORK/box" --log "$WORK/box/requests.log" &
EMU=$!
# The update server stand-in at the build's default update address
# (http://127.0.0.1:18080/vintrel): put config.json, packages and their .sig
# files into work-run/update to offer them.
mkdir -p "$WORK/update"
"$BUILD_DIR/bin/update-server" --root "$WORK/update" --address 127.0.0.1 --port 18080 --log "$WORK/update.log" &
UPD=$!
trap 'kill $EMU $UPD 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD_DIR/bin/vintrel" "$@"
else
  "$BUILD_DIR/bin/vintrel" "$@"
fi
