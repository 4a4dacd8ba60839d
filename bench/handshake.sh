#!/usr/bin/env bash
# Hello exchange plus token sign-in on loopback, beside the cost of the P-256 key agreement alone.
set -euo pipefail
BUILD=${BUILD:-build/bench}
echo "-- loopback hello + token sign-in (items_per_second = sign-ins per second, median_ms = median latency)"
"$BUILD/bench/bench_Handshake" --benchmark_min_time=2
echo "-- openssl speed ecdhp256 (one key agreement; each sign-in does one per side plus a key generation each)"
openssl speed -seconds 2 ecdhp256 2>/dev/null | tail -3
