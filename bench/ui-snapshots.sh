#!/usr/bin/env bash
# How long the snapshot set takes: in-process (the renderer alone), then the whole program run as CI
# makes it (start, fonts, every image, exit), beside the floor of a renderer that lets every image
# run its event loop for 0.25 s of wall time.
set -euo pipefail
BUILD=${BUILD:-build/bench}
BIN=$BUILD/bench/bench_UiSnapshots
PROGRAM=$BUILD/src/main/norvale
[ -x "$BIN" ] || { echo "missing $BIN (make bench builds it)"; exit 1; }
[ -x "$PROGRAM" ] || { echo "missing $PROGRAM (make bench builds it)"; exit 1; }
QT_QPA_PLATFORM=offscreen "$BIN" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# "main-general" is drawn twice per appearance (the second replaces the first): two renders more than files.
printf '%-28s %8s %8s %14s %14s\n' "program run" "renders" "seconds" "s per render" "floor seconds"
for run in 1 2 3; do
    rm -rf "$out/shots"
    start=$(date +%s.%N)
    DISPLAY= "$PROGRAM" --snapshot-dir "$out/shots" >/dev/null 2>&1
    end=$(date +%s.%N)
    images=$(( $(ls "$out/shots" | wc -l) + 2 ))
    awk -v n="$images" -v s="$start" -v e="$end" -v r="$run" \
        'BEGIN { t = e - s; printf "%-28s %8d %8.2f %14.3f %14.2f\n", "norvale --snapshot-dir #" r, n, t, t / n, n * 0.25 }'
done
