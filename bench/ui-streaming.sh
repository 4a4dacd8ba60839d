#!/usr/bin/env bash
# The desktop application while a device streams its screen: on Xvfb with openbox, picom and trayer
# (a desktop as a user has it), one device on loopback streams at 30 fps; the application's main
# thread is measured with only the tray icon, then with the main window open on the overview
# (target: at most 5 % of one core with the window open), in one run. NORVALE_STREAM_SECONDS sets
# the length of each measure (default 20).
set -euo pipefail
BUILD=${BUILD:-build/bench}
HOST=${NORVALE_HOST:-$BUILD/src/app/norvale}
BIN=$BUILD/bench/bench_UiStreaming
[ -x "$HOST" ] || { echo "missing $HOST (make bench builds it)"; exit 1; }
[ -x "$BIN" ] || { echo "missing $BIN (make bench builds it)"; exit 1; }
for tool in Xvfb openbox picom trayer xwininfo dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool not found (scripts/deps.d)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)
export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | head -1)
pids+=("$(echo "$bus" | sed -n 2p)")

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
[ "$DISPLAY" != ":" ] || { echo "Xvfb did not start"; exit 1; }
openbox >/dev/null 2>&1 &
pids+=($!)
picom --backend xrender --config /dev/null >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 24 --transparent false >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do xwininfo -root -tree 2>/dev/null | grep -q '("panel" "trayer")' && break; sleep 0.05; done

QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb} "$BIN" "$HOST" "${NORVALE_STREAM_SECONDS:-20}"
