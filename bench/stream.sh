#!/usr/bin/env bash
# The video stream beside ffmpeg's x11grab + MJPEG on the same Xvfb screen (1920x1080, content
# changing all the time), in the same run: first both capped at 60 fps, then both uncapped, REPEAT
# times over (ours and ffmpeg's alternately, so load on the machine falls on both alike); then
# MULTI devices streaming the same display at once.
set -euo pipefail
BUILD=${BUILD:-build/bench}
BIN=$BUILD/bench/bench_Stream
SECONDS_CAPPED=${SECONDS_CAPPED:-20}
SECONDS_UNCAPPED=${SECONDS_UNCAPPED:-5}
REPEAT=${REPEAT:-1}
MULTI=${MULTI:-4}
command -v ffmpeg >/dev/null || { echo "ffmpeg not found" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb not found" >&2; exit 1; }
[ -x "$BIN" ] || { echo "$BIN not built (make bench)" >&2; exit 1; }
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DPY=":$(head -n1 "$tmp/display")"
"$BIN" --animate "$DPY" &
pids+=($!)

python3 - "$BIN" "$DPY" "$SECONDS_CAPPED" "$SECONDS_UNCAPPED" "$REPEAT" "$MULTI" <<'PY'
import json, re, resource, subprocess, sys, time
bin_, dpy, capped, uncapped = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
repeat, multi = int(sys.argv[5]), int(sys.argv[6])

def ours(mode, seconds, *extra):
    out = subprocess.run([bin_, mode, dpy, str(seconds), *map(str, extra)], capture_output=True, text=True,
                         check=True).stdout
    return json.loads(out.strip().splitlines()[-1])

def ffmpeg(rate, seconds, q):
    """x11grab -> MJPEG at -q:v q; frames per second, CPU ms and JPEG bytes per frame."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    p = subprocess.Popen(["ffmpeg", "-hide_banner", "-nostdin", "-f", "x11grab", "-framerate", str(rate),
                          "-video_size", "1920x1080", "-draw_mouse", "0", "-i", dpy, "-t", str(seconds),
                          "-c:v", "mjpeg", "-q:v", str(q), "-f", "mjpeg", "pipe:1"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    total = 0
    while chunk := p.stdout.read(1 << 20):
        total += len(chunk)
    err = p.stderr.read().decode(errors="replace")
    p.wait()
    # Wall time, not the requested length: the grab's own clock decides when it stops.
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    frames = int(re.findall(r"frame=\s*(\d+)", err)[-1])
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return {"fps": frames / wall, "cpuMsPerFrame": 1000 * cpu / max(frames, 1), "bytesPerFrame": total / max(frames, 1)}

q = None
for run in range(1, repeat + 1):
    stream = ours("--stream", capped)
    if q is None:
        # The ffmpeg quality whose frames come closest to ours in size.
        q = min((2, 3, 4, 6, 9), key=lambda q: abs(ffmpeg(60, 1.5, q)["bytesPerFrame"] - stream["bytesPerFrame"]))
    ff_capped = ffmpeg(60, capped, q)
    capacity = ours("--capacity", uncapped)
    ff_uncapped = ffmpeg(1000, uncapped, q)

    print(f"run {run}: 1920x1080, balanced (encoder: {stream['encoder']}, {stream['width']}x{stream['height']}); "
          f"ffmpeg mjpeg -q:v {q}")
    print(f"{'run':<28} {'fps':>7} {'CPU ms/frame':>13} {'bytes/frame':>12} {'capture->send median/p99 ms':>29}")
    print(f"{'stream, 60 fps cap':<28} {stream['fps']:>7.1f} {stream['cpuMsPerFrame']:>13.2f} "
          f"{stream['bytesPerFrame']:>12.0f} {stream['medianCaptureToSendMs']:>16.1f} / {stream['p99CaptureToSendMs']:<10.1f}")
    print(f"{'ffmpeg x11grab, 60 fps':<28} {ff_capped['fps']:>7.1f} {ff_capped['cpuMsPerFrame']:>13.2f} "
          f"{ff_capped['bytesPerFrame']:>12.0f} {'-':>16}")
    print(f"{'capacity, uncapped':<28} {capacity['fps']:>7.1f} {capacity['cpuMsPerFrame']:>13.2f} "
          f"{capacity['bytesPerFrame']:>12.0f} {'-':>16}")
    print(f"{'ffmpeg x11grab, uncapped':<28} {ff_uncapped['fps']:>7.1f} {ff_uncapped['cpuMsPerFrame']:>13.2f} "
          f"{ff_uncapped['bytesPerFrame']:>12.0f} {'-':>16}")
    print(f"CPU per frame at 60 fps: {stream['cpuMsPerFrame'] / ff_capped['cpuMsPerFrame']:.2f}x ffmpeg's; "
          f"uncapped rate: {capacity['fps'] / ff_uncapped['fps']:.2f}x ffmpeg's")

if multi > 1:
    m = ours("--multi", capped, multi)
    print(f"{multi} devices on the same display, 60 fps cap: {m['fpsPerDevice']:.1f} fps each, "
          f"{m['cpuMsPerFrame']:.2f} CPU ms per delivered frame, {m['rssMBPerSession']:.1f} MB RSS per session")
PY
