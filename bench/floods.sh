#!/usr/bin/env bash
# Four floods from 127.0.0.2 against a host process of this build, a real device and browser on 127.0.0.1:
# each against the headless host, then against the desktop application with its main window open on a
# private Xvfb, the main thread's CPU during and after each flood beside the host's. Then hellos from a crowd
# of 4 and of 50 addresses (127.0.0.2 on), and how often a paired device signs in and a new one pairs meanwhile.
# Last, one signed-in device floods clipboard reads (taking the answers or not) and stream toggles, headless and
# as the desktop application: the host's memory, another device's pings, sign-ins after, CPU after and the
# status at SIGTERM. FLOOD_CROWDS_ONLY=1 runs only the crowds, SIGNED_IN_ONLY=1 only the signed-in floods;
# SIGNED_IN_SECONDS (10) and SIGNED_IN_AFTER_SECONDS (10) set the latter's length.
set -euo pipefail
BUILD=${BUILD:-build/bench}
BIN=$BUILD/bench/bench_Floods
[ -x "$BIN" ] || { echo "missing $BIN (make bench builds it)"; exit 1; }
echo "-- floods on loopback, ${FLOOD_SECONDS:-20} s each, then ${FLOOD_AFTER_SECONDS:-5} s of calm" \
     "(sign-ins and pages: answered / tried, one try every 0.5 s; CPU in % of one core)"

numfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
xpid=$!
trap 'kill "$xpid" 2>/dev/null || true; rm -f "$numfile"' EXIT
for _ in $(seq 200); do [ -s "$numfile" ] && break; sleep 0.1; done
number=$(head -1 "$numfile")
[ -n "$number" ] || { echo "Xvfb did not start"; exit 1; }
DISPLAY=":$number" "$BIN"
