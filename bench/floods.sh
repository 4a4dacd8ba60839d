#!/usr/bin/env bash
# Four floods from 127.0.0.2 against a host process of this build, a real device and browser on 127.0.0.1:
# each against the headless host, then against the desktop application with its main window open on a
# private Xvfb, the main thread's CPU during and after each flood beside the host's. Then hellos from a crowd
# of 4 and of 50 addresses (127.0.0.2 on), and how often a paired device signs in and a new one pairs meanwhile.
# Then one signed-in device floods clipboard reads (taking the answers or not) and stream toggles, headless and
# as the desktop application: the host's memory, another device's pings, sign-ins after, CPU after and the
# status at SIGTERM. Last, one signed-in device asks the desktop application (under openbox) for main-thread
# work for 5 s, reading nothing: app_hide, clipboard_set, app_activate, apps_get; when its main window answers
# "show" afterwards, its memory and how SIGTERM ends it after and during the flood; and a device that polls a
# 15 MiB clipboard while reading slowly, whether the host keeps it. Then a device that reads its answers sends
# bursts of application commands (17 and 40 app_hide at once; app_activate tapped through a stalling link): whether
# the host keeps it and answers each; and three devices each keep 16 app_quit under way against an application of
# 42 windows that ignore closing: a second launch's "show" time meanwhile, and the host's CPU.
# FLOOD_CROWDS_ONLY=1 runs only the crowds, SIGNED_IN_ONLY=1 only the signed-in floods, MAIN_THREAD_ONLY=1 only
# the main-thread ones, the slow reader and the application commands, COMMANDS_ONLY=1 only the application
# commands; SIGNED_IN_SECONDS (10), SIGNED_IN_AFTER_SECONDS (10), MAIN_FLOOD_SECONDS (5), SLOW_READER_SECONDS (40)
# and COMMANDS_SECONDS (20) set their length. FLOOD_BASELINE=/path/to/norvale measures that program (an older
# build) with the same main-thread rows (or only the commands, with COMMANDS_ONLY=1) afterwards, for comparison
# in the same sitting.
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
if [ -n "${FLOOD_BASELINE:-}" ]; then
  echo "-- the same main-thread floods against $FLOOD_BASELINE"
  DISPLAY=":$number" MAIN_THREAD_ONLY=1 FLOOD_HOST="$FLOOD_BASELINE" "$BIN"
fi
