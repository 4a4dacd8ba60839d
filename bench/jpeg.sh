#!/usr/bin/env bash
# Our JPEG back-ends beside tjbench on the very same frames, quality and 4:2:0 subsampling.
# Each of our measurements runs right next to tjbench's for the same case, best of REPS each,
# so that load from other work on the machine hits both alike.
set -euo pipefail
BUILD=${BUILD:-build/bench}
BIN=$BUILD/bench/bench_JPEG
REPS=${REPS:-4}
command -v tjbench >/dev/null || { echo "tjbench not found (Debian package libjpeg-turbo-progs)" >&2; exit 1; }
[ -x "$BIN" ] || { echo "$BIN not built (make bench)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for size in 1920x1080 2560x1600; do
    "$BIN" --write-ppm "$tmp/$size.ppm" "${size%x*}" "${size#*x}"
done

python3 - "$BIN" "$tmp" "$REPS" <<'PY'
import json, re, subprocess, sys
bin_, tmp, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])

def ours(pattern):
    """Best (fastest) run of each benchmark matching the pattern: noise only ever slows a run."""
    out = subprocess.run([bin_, f"--benchmark_filter={pattern}", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    return {b["run_name"]: b for b in json.loads(out)["benchmarks"]}

def best_of(pattern):
    best = {}
    for _ in range(reps):
        for name, b in ours(pattern).items():
            if name not in best or b["real_time"] < best[name]["real_time"]:
                best[name] = b
    return best

def tjbench(w, h, q):
    out = subprocess.run(["tjbench", f"{tmp}/{w}x{h}.ppm", str(q), "-subsamp", "420", "-bgrx", "-componly",
                          "-nowrite", "-benchtime", "1", "-warmup", "0.3"],
                         capture_output=True, text=True, check=True).stdout
    fps = float(re.search(r"Frame rate:\s*([\d.]+)", out).group(1))
    return 1000.0 / fps, int(re.search(r"Output image size:\s*(\d+)", out).group(1))

presets = ["high", "balanced", "low"]
print(f"{'frame':>10} {'preset':>9} {'q':>3} | {'tjbench bytes':>13} {'ms':>6} | "
      f"{'turbojpeg bytes':>15} {'ms':>6} {'rate vs tj':>10} | {'libjpeg bytes':>13} {'ms':>6} {'rate vs tj':>10}")
for w, h in [(1920, 1080), (2560, 1600)]:
    for p in range(3):
        tj_ms, tj_bytes, t, l = None, None, None, None
        for _ in range(reps):
            runs = ours(f"^(turbojpeg|libjpeg)/{w}/{h}/{p}/")
            ms, size = tjbench(w, h, int(next(iter(runs.values()))["quality"]))
            if tj_ms is None or ms < tj_ms:
                tj_ms, tj_bytes = ms, size
            for name, b in runs.items():
                if name.startswith("turbojpeg") and (t is None or b["real_time"] < t["real_time"]):
                    t = b
                if name.startswith("libjpeg") and (l is None or b["real_time"] < l["real_time"]):
                    l = b
        print(f"{w}x{h:<5} {presets[p]:>9} {int(t['quality']):>3} | {tj_bytes:>13} {tj_ms:>6.2f} | "
              f"{int(t['bytes']):>15} {t['real_time']:>6.2f} {100 * tj_ms / t['real_time']:>9.1f}% | "
              f"{int(l['bytes']):>13} {l['real_time']:>6.2f} {100 * tj_ms / l['real_time']:>9.1f}%", flush=True)

print("\nhardware-kind stream encoder, given the stream's quality (label = the back-end in use):")
for name, b in best_of("^stream/").items():
    _, w, h = name.split("/")[:3]
    print(f"  {w}x{h:<5} {b['label']:<40} {int(b['bytes']):>8} bytes {b['real_time']:>6.2f} ms/frame")
print("scaling (source -> target):")
for name, b in best_of("^scale/").items():
    _, sw, sh, tw, th = name.split("/")[:5]
    print(f"  {sw}x{sh} -> {tw}x{th}: {b['real_time']:.2f} ms/frame")
PY
