#!/usr/bin/env bash
# The desktop application while a device streams: on Xvfb with openbox, picom and trayer (a desktop
# as a user has it), one device on loopback streams a test pattern at 60 and then 30 fps; the
# application's main thread is measured with only the tray icon, then with the main window open on
# the overview (target: at most 3 % of one core with the window open), in one run.
# NORVALE_STREAM_SECONDS sets the length of each measure (default 20); NORVALE_STREAM_FPS the rates
# asked, in turn (default "60 30"); NORVALE_HOST runs another build of the application;
# NORVALE_SHOT=FILE keeps a screenshot of the desktop while the window is open. Last, the application
# is asked to quit while the device still streams: it must exit 0.
set -euo pipefail
BUILD=${BUILD:-build/bench}
HOST=${NORVALE_HOST:-$BUILD/src/main/norvale}
BIN=$BUILD/bench/bench_UiStreaming
[ -x "$HOST" ] || { echo "missing $HOST (make bench builds it)"; exit 1; }
[ -x "$BIN" ] || { echo "missing $BIN (make bench builds it)"; exit 1; }
for tool in Xvfb openbox picom trayer xwininfo dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool not found (scripts/deps.d)"; exit 1; }
done

. "$(dirname "$0")/lib/desktop.sh"
desktop_start compositor

DISPLAY=$display QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb} "$BIN" "$HOST" "${NORVALE_STREAM_SECONDS:-20}" ${NORVALE_STREAM_FPS:-60 30}
