#!/usr/bin/env bash
# What a pairing code costs: one encode per link, then every redraw of the cached matrix at 1x and
# 2x, beside the redraw that would encode again without the cache.
set -euo pipefail
BUILD=${BUILD:-build/bench}
BIN=$BUILD/bench/bench_UiQRCode
[ -x "$BIN" ] || { echo "missing $BIN (make bench builds it)"; exit 1; }
QT_QPA_PLATFORM=offscreen "$BIN" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null
