#!/usr/bin/env bash
# The video stream beside ffmpeg's x11grab + MJPEG on the same Xvfb screen (1920x1080, content
# changing all the time), in the same run: first both capped at 60 fps, then both uncapped (ours
# with two encodes overlapping, ffmpeg, ours with one), REPEAT times over (ours and ffmpeg's
# alternately, so load on the machine falls on both alike); then MULTI devices streaming the same
# display at once. CPU is counted per frame, so a busy machine slows both without skewing that.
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
import json, os, re, resource, signal, subprocess, sys, threading, time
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

def ffmpeg_for(seconds, q, warmup=1.0):
    """x11grab -> MJPEG at -q:v q with no rate cap, for a fixed wall time: asked for 1000 fps with a
    length, x11grab stops only once its own clock has counted that many frames, which takes minutes.
    Counts the frames finished (their end markers; entropy-coded data never holds one) and the CPU
    ffmpeg used between two instants after a warm-up, then stops it."""
    p = subprocess.Popen(["ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-f", "x11grab", "-framerate", "1000",
                          "-video_size", "1920x1080", "-draw_mouse", "0", "-i", dpy,
                          "-c:v", "mjpeg", "-q:v", str(q), "-f", "mjpeg", "pipe:1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    lock = threading.Lock()
    seen = {"frames": 0, "bytes": 0}

    def read():
        last = b""
        while chunk := p.stdout.read1(1 << 20):
            n = (last + chunk).count(b"\xff\xd9")
            last = chunk[-1:]
            with lock:
                seen["frames"] += n
                seen["bytes"] += len(chunk)

    reader = threading.Thread(target=read)
    reader.start()
    tick = os.sysconf("SC_CLK_TCK")

    def snapshot():
        with open(f"/proc/{p.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with lock:
            return time.monotonic(), (int(fields[11]) + int(fields[12])) / tick, seen["frames"], seen["bytes"]

    try:
        time.sleep(warmup)
        t0, cpu0, frames0, bytes0 = snapshot()
        time.sleep(seconds)
        t1, cpu1, frames1, bytes1 = snapshot()
    finally:
        p.send_signal(signal.SIGINT)
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        reader.join()
    frames = frames1 - frames0
    return {"fps": frames / (t1 - t0), "cpuMsPerFrame": 1000 * (cpu1 - cpu0) / max(frames, 1),
            "bytesPerFrame": (bytes1 - bytes0) / max(frames, 1)}

def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])

def row(name, r, latency="-"):
    print(f"{name:<32} {r['fps']:>7.1f} {r['cpuMsPerFrame']:>13.2f} {r['bytesPerFrame']:>12.0f} {latency:>16}")

q = None
for run in range(1, repeat + 1):
    load_before = load()
    stream = ours("--stream", capped)
    if q is None:
        # The ffmpeg quality whose frames come closest to ours in size.
        q = min((2, 3, 4, 6, 9), key=lambda q: abs(ffmpeg(60, 1.5, q)["bytesPerFrame"] - stream["bytesPerFrame"]))
    ff_capped = ffmpeg(60, capped, q)
    capacity = ours("--capacity", uncapped, 2)
    ff_uncapped = ffmpeg_for(uncapped, q)
    capacity_one = ours("--capacity", uncapped, 1)

    print(f"run {run}: 1920x1080, balanced (encoder: {stream['encoder']}, {stream['width']}x{stream['height']}); "
          f"ffmpeg mjpeg -q:v {q}; load average before / after: {load_before} / {load()}")
    print(f"{'run':<32} {'fps':>7} {'CPU ms/frame':>13} {'bytes/frame':>12} {'capture->send median/p99 ms':>29}")
    row("stream, 60 fps cap", stream,
        f"{stream['medianCaptureToSendMs']:.1f} / {stream['p99CaptureToSendMs']:<10.1f}")
    row("ffmpeg x11grab, 60 fps", ff_capped)
    row("capacity, uncapped, 2 encodes", capacity)
    row("capacity, uncapped, 1 encode", capacity_one)
    row("ffmpeg x11grab, uncapped", ff_uncapped)
    print(f"CPU per frame at 60 fps: {stream['cpuMsPerFrame'] / ff_capped['cpuMsPerFrame']:.2f}x ffmpeg's; "
          f"uncapped rate: {capacity['fps'] / ff_uncapped['fps']:.2f}x ffmpeg's "
          f"({capacity_one['fps'] / ff_uncapped['fps']:.2f}x with 1 encode)")
    # Where the uncapped stream waited: for acks (the window) or for an encoder (a newer frame).
    for name, r in (("2 encodes", capacity), ("1 encode", capacity_one)):
        print(f"uncapped, {name}: window full {r['windowFull']} times, {r['droppedLatest']} frames replaced by a newer one",
              flush=True)

if multi > 1:
    m = ours("--multi", capped, multi)
    print(f"{multi} devices on the same display, 60 fps cap: {m['fpsPerDevice']:.1f} fps each, "
          f"{m['cpuMsPerFrame']:.2f} CPU ms per delivered frame, {m['rssMBPerSession']:.1f} MB RSS per session")
PY
