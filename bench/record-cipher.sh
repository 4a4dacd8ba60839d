#!/usr/bin/env bash
# RecordCipher seal/open beside `openssl speed -evp aes-256-gcm` on the same machine and run.
# openssl speed streams one buffer in place; a record also sets its nonce, writes a new buffer and
# a tag. The runs alternate for ROUNDS rounds and each figure is the best of its rounds, so that
# load from other work on the machine hits both sides alike.
set -euo pipefail
BUILD=${BUILD:-build/bench}
ROUNDS=${ROUNDS:-3}
SECONDS_EACH=${SECONDS_EACH:-1}
bin="$BUILD/bench/bench_RecordCipher"
[ -x "$bin" ] || { echo "missing $bin (build with -DNORVALE_BENCH=ON)" >&2; exit 1; }
command -v openssl >/dev/null || { echo "openssl not installed" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 not installed" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for round in $(seq "$ROUNDS"); do
  for size in 1024 65536 1048576; do
    # -mr prints "+F:<n>:AES-256-GCM:<bytes per second>"
    openssl speed -evp aes-256-gcm -bytes "$size" -seconds "$SECONDS_EACH" -mr 2>/dev/null \
      | awk -F: -v s="$size" '/^\+F:/ {print s, $4}' >> "$tmp/openssl"
  done
  "$bin" --benchmark_min_time="$SECONDS_EACH" --benchmark_format=json > "$tmp/ours-$round.json"
done

python3 - "$tmp" <<'PY'
import glob, json, sys
tmp = sys.argv[1]
peer = {}
for line in open(f"{tmp}/openssl"):
    size, rate = line.split()
    peer[int(size)] = max(peer.get(int(size), 0.0), float(rate))
ours = {}
for path in glob.glob(f"{tmp}/ours-*.json"):
    for b in json.load(open(path))["benchmarks"]:
        op, size = b["name"].removeprefix("BM_").split("/")
        key = (op.lower(), int(size))
        ours[key] = max(ours.get(key, 0.0), b["bytes_per_second"])
mb = lambda r: r / 1e6
print(f"{'record':>8}  {'openssl speed':>14}  {'seal':>10}  {'open':>10}  {'seal/openssl':>12}  {'open/openssl':>12}")
for size in sorted(peer):
    p, s, o = peer[size], ours.get(("seal", size), 0), ours.get(("open", size), 0)
    label = f"{size // 1024} KiB" if size < 1 << 20 else f"{size >> 20} MiB"
    print(f"{label:>8}  {mb(p):>9.0f} MB/s  {mb(s):>5.0f} MB/s  {mb(o):>5.0f} MB/s  {s / p:>12.2f}  {o / p:>12.2f}")
print("(best of the rounds; target: seal and open within 10% of openssl speed at 64 KiB and above)")
PY
