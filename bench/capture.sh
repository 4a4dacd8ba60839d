#!/usr/bin/env bash
# Screen capture alone on Xvfb at 1920x1080 and 3840x2160: our ScreenCaptureSource beside the bare
# XShmGetImage read, and ffmpeg's x11grab (raw frames to null) when ffmpeg is installed.
set -euo pipefail
BUILD=${BUILD:-build/bench}
BIN=$BUILD/bench/bench_Capture
[ -x "$BIN" ] || { echo "missing $BIN (make bench builds it)"; exit 1; }

for size in 1920x1080 3840x2160; do
    numfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
    xpid=$!
    for _ in $(seq 200); do [ -s "$numfile" ] && break; sleep 0.1; done
    number=$(head -1 "$numfile"); rm -f "$numfile"
    [ -n "$number" ] || { echo "Xvfb did not start"; kill "$xpid"; exit 1; }
    export DISPLAY=":$number"
    echo "-- $size on Xvfb $DISPLAY"
    "$BIN" --benchmark_min_time=2 2>/dev/null | grep -E "^(XShm|Screen)|^Benchmark|^-"
    if command -v ffmpeg >/dev/null; then
        fps=$(ffmpeg -hide_banner -nostats -f x11grab -framerate 1000 -video_size "$size" -i "$DISPLAY" -t 4 \
                -f null - 2>&1 | grep -o 'frame= *[0-9]*' | tail -1 | grep -o '[0-9]*' || true)
        if [ -n "$fps" ]; then
            awk -v f="$fps" '{}END{printf "ffmpeg x11grab %-20s %8.2f ms/frame %8.1f frames/s\n", "", 4000/f, f/4}' </dev/null
        fi
    fi
    kill "$xpid"; wait "$xpid" 2>/dev/null || true
done
