#!/usr/bin/env bash
# A host whose device tokens cannot be read for a while (the token file's or the state folder's mode
# taken away, an I/O error opening the file), run as an ordinary user: what a paired device and a
# device pairing meanwhile hear, and how many hellos a crowd of 50 addresses gets answered in 10 s
# with and without an outage. OUTAGE_BASELINE=/path/to/norvale measures that program (an older
# build) the same way first, for comparison in the same sitting.
set -euo pipefail
BUILD=${BUILD:-build/bench}
BIN=$BUILD/bench/bench_Outage
[ -x "$BIN" ] || { echo "missing $BIN (make bench builds it)"; exit 1; }
here=$(cd "$(dirname "$0")/.." && pwd)
shim_dir=$(mktemp -d)
trap 'rm -rf "$shim_dir"' EXIT
# The host, run as nobody under root, must be able to load it.
chmod 755 "$shim_dir"
cc -shared -fPIC -O2 -o "$shim_dir/failing-open.so" "$here/tests/support/preload/FailingOpen.c" -ldl
export OUTAGE_SHIM=$shim_dir/failing-open.so
if [ -n "${OUTAGE_BASELINE:-}" ]; then
  OUTAGE_HOST="$OUTAGE_BASELINE" "$BIN"
  echo
fi
"$BIN"
