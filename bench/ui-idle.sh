#!/usr/bin/env bash
# The idle cost of the views: a window with every component shown on Xvfb for 30 s with nothing
# animating (target: under 0.5 % of one core), then with one status dot pulsing for contrast.
set -euo pipefail
BUILD=${BUILD:-build/bench}
BIN=$BUILD/bench/bench_UiIdle
[ -x "$BIN" ] || { echo "missing $BIN (make bench builds it)"; exit 1; }

numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
xpid=$!
trap 'kill "$xpid" 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -s "$numfile" ] && break; sleep 0.1; done
number=$(head -1 "$numfile"); rm -f "$numfile"
[ -n "$number" ] || { echo "Xvfb did not start"; exit 1; }
DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$BIN" 2>/dev/null
kill "$xpid"; wait "$xpid" 2>/dev/null || true
trap - EXIT
