#!/usr/bin/env bash
# Sealed video records through a loopback connection, beside the record cipher alone.
set -euo pipefail
BUILD=${BUILD:-build/bench}
echo "-- loopback connection, sealed 200 KB video records (seal + frame + TCP + open)"
"$BUILD/bench/bench_Connection" --benchmark_min_time=2
if [ -x "$BUILD/bench/bench_RecordCipher" ]; then
  echo "-- record cipher alone (seal and open)"
  "$BUILD/bench/bench_RecordCipher" --benchmark_filter='65536|1048576' --benchmark_min_time=0.5
fi
