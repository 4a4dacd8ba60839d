#!/usr/bin/env bash
# Four floods from 127.0.0.2 against a host process of this build, a real device and browser on 127.0.0.1.
set -euo pipefail
BUILD=${BUILD:-build/bench}
echo "-- floods on loopback, ${FLOOD_SECONDS:-20} s each (sign-ins and pages: answered / tried, one try every 0.5 s)"
"$BUILD/bench/bench_Floods"
