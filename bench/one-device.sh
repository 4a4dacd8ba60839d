#!/usr/bin/env bash
# What one device can cost the others (a large text) and itself (giving up on its hellos), against a
# host process of this build on loopback.
set -euo pipefail
BUILD=${BUILD:-build/bench}
echo "-- one device: another device's pongs during one large text; a device that keeps giving up"
"$BUILD/bench/bench_OneDevice"
