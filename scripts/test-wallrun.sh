#!/usr/bin/env bash
# usage: test-wallrun.sh BIN_DIR
# The demo ended by SIGTERM while its console is open (under Xvfb, on a
# private machine root) ends what it started: the service its activation
# started (which still holds the demo's wall), the panel simulators and the
# console.
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/vw-wallrun.XXXXXX)
export VW_MACHINE_ROOT=$work/root
mkdir -p "$VW_MACHINE_ROOT"
unset DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The processes running on the test's machine root, as "PID NAME".
on_root() {
  local f pid
  for f in $(grep -lzxF "VW_MACHINE_ROOT=$VW_MACHINE_ROOT" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${f#/proc/}
    pid=${pid%/environ}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    echo "$pid $(basename "$(readlink "/proc/$pid/exe" 2>/dev/null)")"
  done
}
cleanup() {
  local pid name
  while read -r pid name; do kill -KILL "$pid" 2>/dev/null; done < <(on_root)
  rm -rf "$work"
}
trap cleanup EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c 'exec "$0" >"$1" 2>&1' "$bin/wallrun" "$work/wallrun.log" &
runner=$!
# wallrun has set up the service, the simulators and the wall once it opens
# the console; it ends early only when that failed.
pid=""
while kill -0 "$runner" 2>/dev/null; do
  if grep -q "^console: opening" "$work/wallrun.log" 2>/dev/null; then
    pid=$(on_root | awk '$2 == "wallrun" {print $1}')
    [[ -n $pid ]] && break
  fi
  sleep 0.2
done
[[ -n $pid ]] || { cat "$work/wallrun.log"; echo "FAIL: wallrun did not open its console"; exit 1; }
running=$(on_root)
grep -q " wallsvc$" <<<"$running" || fail "no wallsvc runs for the demo: $running"
grep -q " panelsim$" <<<"$running" || fail "no panel simulator runs for the demo: $running"

kill -TERM "$pid"
wait "$runner"
# What wallrun ended ends in its own time: its SIGTERM handler has run once
# wallrun is gone.
left=""
deadline=$((SECONDS + 60))
while :; do
  left=$(on_root)
  left=$(grep -E " (wallsvc|panelsim|wallconsole)$" <<<"$left" || true)
  [[ -z $left || $SECONDS -ge $deadline ]] && break
  sleep 0.2
done
[[ -z $left ]] || fail "left running after wallrun ended by SIGTERM: $left"

[[ $failures == 0 ]] && echo "wallrun ended by SIGTERM ends what it started"
exit $((failures > 0))
