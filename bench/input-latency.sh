#!/usr/bin/env bash
# Command-to-event latency of pointer moves on a private Xvfb: ours (injector + XTest sink) beside
# XTest called directly, median and p99 over 1000 moves each.
set -euo pipefail
BUILD=${BUILD:-build/bench}
BIN=$BUILD/bench/bench_InputLatency
[ -x "$BIN" ] || { echo "$BIN not built (make bench)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb not found (Debian package xvfb)" >&2; exit 1; }
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$fifo"' EXIT
read -r -t 10 number <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$number "$BIN" --benchmark_counters_tabular=true
