#!/usr/bin/env bash
# usage: test-program-options.sh BIN_DIR VERSION
# Every program answers --help and --version with exit status 0, without a
# display and before it touches the machine root; a command line it cannot
# use exits with 2 and the usage line.  The same holds for the timed tools
# and clients of bench/ and service/; the benchmarks answer --help with
# their own usage.
set -uo pipefail
bin=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VW_MACHINE_ROOT=$work/root
unset DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# program | a command line it cannot use
table=(
  "wallsvc|--bogus"
  "wallconsole|--bogus"
  "palmconsole|extra"
  "acctprep|--bogus"
  "comcert|bogus"
  "rightsedit|one two"
  "relay|--bogus"
  "colouranalyser|too few"
  "gpiwatch|--bogus"
  "panelsim|--bogus"
  "vwdemo|--bogus"
  "wallrun|--bogus"
  "console_client|"
  "service_event_client|x"
  "console_batch_tool|0"
  "service_idle_tool|30 sleepy"
  "service_large_wall_tool|1000"
  "relay_console_tool|5 0"
)
for row in "${table[@]}"; do
  name=${row%%|*}
  read -r -a bad <<<"${row#*|}"
  exe=$bin/$name
  [[ -x $exe ]] || { fail "$name: no program at $exe"; continue; }
  out=$("$exe" --help 2>"$work/err"); rc=$?
  [[ $rc == 0 ]] || fail "$name --help: exit $rc ($(head -c 300 "$work/err"))"
  [[ $out == "usage: $name"* ]] || fail "$name --help: no usage line first: ${out:0:200}"
  grep -q -- "--version" <<<"$out" || fail "$name --help does not name --version"
  out=$("$exe" --version 2>"$work/err"); rc=$?
  [[ $rc == 0 ]] || fail "$name --version: exit $rc"
  [[ $out == "$name $version" ]] || fail "$name --version: '$out', expected '$name $version'"
  "$exe" "${bad[@]}" >"$work/out" 2>"$work/err"; rc=$?
  [[ $rc == 2 ]] || fail "$name ${bad[*]}: exit $rc, expected 2 ($(head -c 300 "$work/err"))"
  grep -q "^usage: $name" "$work/err" || fail "$name ${bad[*]}: no usage line on standard error: $(head -c 300 "$work/err")"
  [[ ! -e $VW_MACHINE_ROOT ]] || fail "$name: answering its options touched the machine root"
  rm -rf "$VW_MACHINE_ROOT"
done
for exe in "$bin"/*_bench; do
  [[ -x $exe ]] || continue
  out=$("$exe" --help 2>&1); rc=$?
  [[ $rc == 0 ]] || fail "$(basename "$exe") --help: exit $rc"
  grep -q -- "--benchmark_filter" <<<"$out" || fail "$(basename "$exe") --help: ${out:0:200}"
  [[ ! -e $VW_MACHINE_ROOT ]] || fail "$(basename "$exe"): answering --help touched the machine root"
done
# Registration is root's: another account is told so.
if [[ $(id -u) == 0 ]]; then
  chmod 755 "$work"
  msg=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$bin/wallsvc" RegServer 2>&1); rc=$?
  [[ $rc != 0 ]] || fail "wallsvc RegServer as uid 65534 succeeded"
  grep -q "registration needs root" <<<"$msg" || fail "wallsvc RegServer as uid 65534: '$msg'"
fi
[[ $failures == 0 ]] && echo "all ${#table[@]} programs answer their options"
exit $((failures > 0))
