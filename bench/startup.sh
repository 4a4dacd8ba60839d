#!/usr/bin/env bash
# What the desktop application costs to start and to keep: on Xvfb with openbox and trayer, the
# time from launch to the device listener listening and to the tray icon embedded (targets: under
# 1 s to listening), then the process's CPU share and resident memory over 60 s with no device
# (target: under 0.5 % of one core). The headless host (no display) is measured the same way beside
# it, so the cost of the views shows. Both run on a private session bus, as on a desktop (without
# one, the toolkit and the power services wait for a bus that never answers).
# NORVALE_IDLE_SECONDS shortens the idle measure.
set -euo pipefail
BUILD=${BUILD:-build/bench}
HOST=$BUILD/src/main/norvale
[ -x "$HOST" ] || { echo "missing $HOST (make bench builds it)"; exit 1; }
for tool in Xvfb openbox trayer xwininfo dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "$tool not found (scripts/deps.d)"; exit 1; }
done
IDLE=${NORVALE_IDLE_SECONDS:-60}

. "$(dirname "$0")/lib/desktop.sh"
desktop_start

now_ms() { echo $(($(date +%s%N) / 1000000)); }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# One run: $1 label, $2 the DISPLAY to give (empty: none). Prints one row.
measure() {
  local label=$1 shown=$2 dir="$work/$1"
  mkdir -p -m 700 "$dir/state" "$dir/run"
  # A finished onboarding: the steady state of a host that lives in the tray.
  echo '{"onboardingDone": true}' >"$dir/state/settings.json"
  local start listening="" embedded="-" pid port=$((20000 + RANDOM % 20000))
  start=$(now_ms)
  env DISPLAY="$shown" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
    "$HOST" --state-dir "$dir/state" --port "$port" --web-port 0 --no-bonjour >"$dir/log" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 3000); do
    # Listening as a device sees it: the port takes a connection (the log line comes later).
    if [ -z "$listening" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then listening=$(($(now_ms) - start)); fi
    if [ -n "$shown" ] && [ "$embedded" = "-" ] &&
      DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '("norvale" "Ombrelune")  22x22'; then
      embedded=$(($(now_ms) - start))
    fi
    if [ -n "$listening" ] && { [ -z "$shown" ] || [ "$embedded" != "-" ]; }; then break; fi
    sleep 0.01
  done
  [ -n "$listening" ] || { echo "$label: the host did not listen"; cat "$dir/log"; exit 1; }
  sleep 2  # past the first publications and the first permission poll
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$IDLE"
  after=$(cpu_ticks "$pid")
  local hz share
  hz=$(getconf CLK_TCK)
  share=$(awk -v t=$((after - before)) -v hz="$hz" -v s="$IDLE" 'BEGIN {printf "%.2f", 100 * t / hz / s}')
  printf "%-22s %10s %14s %10s %%  %8s KiB\n" "$label" "${listening} ms" "${embedded} ms" "$share" "$(rss_kib "$pid")"
  kill -TERM "$pid"
  wait "$pid" || { echo "$label: exit status $? after SIGTERM"; exit 1; }
}

printf "%-22s %10s %14s %10s    %8s\n" "" "listening" "tray embedded" "idle CPU" "idle RSS"
measure "desktop application" "$display"
measure "headless host" ""
