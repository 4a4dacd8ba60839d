# A desktop on a private X display for the benchmarks that run the application: a session bus,
# Xvfb at 1920 x 1080, openbox, picom when asked ("compositor") and trayer. Sourced by a bench
# script; `desktop_start` fills `work` (a scratch folder), `pids` (what the EXIT trap ends) and
# `display`, and exports the bus address. Without a bus, the toolkit and the power services wait
# for one that never answers.
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

desktop_start() {
  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile)
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus" | head -1)
  pids+=("$(echo "$bus" | sed -n 2p)")

  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  display=":$(head -1 "$work/display")"
  [ "$display" != ":" ] || { echo "Xvfb did not start"; exit 1; }
  DISPLAY=$display openbox >/dev/null 2>&1 &
  pids+=($!)
  if [ "${1:-}" = compositor ]; then
    DISPLAY=$display picom --backend xrender --config /dev/null >/dev/null 2>&1 &
    pids+=($!)
  fi
  DISPLAY=$display trayer --edge top --align right --widthtype request --height 24 --transparent false >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -q '("panel" "trayer")' && break; sleep 0.05; done
}
