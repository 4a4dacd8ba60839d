#!/usr/bin/env bash
# The edge glow breathing on one 1920x1080 screen for 30 s: the host process's CPU per second of
# wall time (target: under 2 % of one core), beside the compositor's (picom) over the same time.
set -euo pipefail
BUILD=${BUILD:-build/bench}
BIN=$BUILD/bench/bench_GlowBreathing
[ -x "$BIN" ] || { echo "$BIN not built (make bench)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb not found (Debian package xvfb)" >&2; exit 1; }
command -v picom >/dev/null || { echo "picom not found (Debian package picom)" >&2; exit 1; }
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" &
xvfb=$!
picom_pid=""
trap 'kill $picom_pid $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 10 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number
picom --backend xrender --config /dev/null >/dev/null 2>&1 &
picom_pid=$!
GLOW_COMPOSITOR_PID=$picom_pid QT_QPA_PLATFORM=xcb "$BIN" --benchmark_counters_tabular=true
