#!/usr/bin/env bash
# usage: test-install.sh BUILD_DIR VERSION
# Installs the build into a temporary prefix and runs the installed programs
# from there, with nothing of the build tree in their run path: every
# program answers --version; the shipped unit passes systemd's checks; the
# desktop entries name installed icons; and, as root on a private machine
# root, the installed wallsvc registers as a service, writes the same unit,
# is started by an activation and stops and unregisters again; where a
# package's unit is in place (the root's lib/systemd/system) registration
# uses it as it is and leaves it to the package.
set -uo pipefail
build=$(cd "$1" && pwd)
version=$2
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/vw-install.XXXXXX)
prefix=$work/prefix
unit_name='Velmora\x20PDP\x20Control\x20Service.service'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cleanup() {
  if [[ -n ${VW_MACHINE_ROOT:-} && -x $prefix/bin/wallsvc ]]; then "$prefix/bin/wallsvc" UnregServer >/dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== installing into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

programs=(wallsvc wallconsole palmconsole acctprep comcert rightsedit relay colouranalyser gpiwatch panelsim vwdemo wallrun)
for p in "${programs[@]}"; do [[ -x $prefix/bin/$p ]] || fail "bin/$p not installed"; done
docs=$prefix/share/doc/velmora-videowall
for f in "$prefix/lib/systemd/system/$unit_name" "$prefix/share/applications/wallconsole.desktop" \
         "$prefix/share/applications/palmconsole.desktop" "$docs/README.md" "$docs/copyright" \
         "$docs/examples/wall-2x2.xml"; do
  [[ -f $f ]] || fail "${f#$prefix/} not installed"
done
# Each desktop entry is valid and names an icon the installation holds.
for entry in "$prefix"/share/applications/*.desktop; do
  out=$(desktop-file-validate "$entry" 2>&1) || fail "$(basename "$entry"): $out"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [[ -n $icon ]] || fail "$(basename "$entry") names no icon"
  [[ -f $prefix/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "$(basename "$entry"): icon '$icon' not installed"
done
ls "$prefix"/lib/velmora/libvplatform.so* >/dev/null 2>&1 || fail "the libraries are not in lib/velmora"

echo "== run paths and libraries"
for f in "$prefix"/bin/* "$prefix"/lib/velmora/*.so*; do
  [[ -L $f ]] && continue
  runpath=$(readelf -d "$f" | grep -E 'R(UN)?PATH' || true)
  grep -q "$build" <<<"$runpath" && fail "${f#$prefix/}: the build tree is in its run path: $runpath"
  libs=$(env -u LD_LIBRARY_PATH ldd "$f")
  grep -q "not found" <<<"$libs" && fail "${f#$prefix/}: $(grep 'not found' <<<"$libs" | head -1)"
  grep -q "$build" <<<"$libs" && fail "${f#$prefix/}: loads a library of the build tree"
  if grep -q "libvplatform" <<<"$libs"; then
    grep -q "$prefix/bin/../lib/velmora/libvplatform\|$prefix/lib/velmora/libvplatform" <<<"$libs" \
      || fail "${f#$prefix/}: libvplatform not taken from the installation"
  fi
done

echo "== installed programs answer --version, without a display"
for p in "${programs[@]}"; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH VW_MACHINE_ROOT="$work/untouched" \
        "$prefix/bin/$p" --version 2>&1) || fail "$p --version: exit $?: $out"
  [[ $out == "$p $version" ]] || fail "$p --version said '$out'"
done

echo "== the shipped unit"
bash "$src/scripts/check-unit.sh" "$prefix/lib/systemd/system/$unit_name" || fail "the shipped unit"
grep -qx "ExecStart=\"$prefix/bin/wallsvc\"" "$prefix/lib/systemd/system/$unit_name" || fail "the shipped unit does not start the installed wallsvc"

if [[ $(id -u) == 0 ]]; then
  echo "== registered and activated on a private machine root"
  export VW_MACHINE_ROOT=$work/root
  mkdir -p "$VW_MACHINE_ROOT"
  "$prefix/bin/wallsvc" Service || fail "wallsvc Service: exit $?"
  written=$VW_MACHINE_ROOT/systemd/$unit_name
  if [[ -f $written ]]; then
    # One text: the unit registration writes is the shipped one on another root.
    diff <(sed "s|$VW_MACHINE_ROOT|/var/lib/velmora|g" "$written") "$prefix/lib/systemd/system/$unit_name" \
      || fail "the unit registration writes differs from the shipped one"
    bash "$src/scripts/check-unit.sh" "$written" || fail "the written unit"
  else
    fail "wallsvc Service wrote no unit at $written"
  fi
  # An activation starts the service as its unit does.  It listens for
  # consoles of other machines on loopback only, at a port no other program
  # holds, as the administrator's settings switches set them.
  port=""
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 40000))
    if [[ -z $(ss -Htln "sport = :$p") ]]; then port=$p; break; fi
  done
  [[ -n $port ]] || fail "no free TCP port found"
  out=$("$prefix/bin/wallsvc" "TcpPort:$port" TcpBind:127.0.0.1 2>&1) || fail "wallsvc TcpPort:$port TcpBind:127.0.0.1: $out"
  grep -qx "  TcpPort = $port" <<<"$out" || fail "wallsvc TcpPort:$port said: $out"
  out=$(timeout 120 "$prefix/bin/gpiwatch" --describe 1 2>&1) || fail "activation through gpiwatch: $out"
  pid=$(cat "$VW_MACHINE_ROOT/run/wallsvc.service.pid" 2>/dev/null || true)
  if [[ -n $pid ]]; then
    exe=$(readlink "/proc/$pid/exe" || true)
    [[ $exe == "$prefix/bin/wallsvc" ]] || fail "the running service is '$exe', not the installed wallsvc"
  else
    fail "no service runs after the activation"
  fi
  "$prefix/bin/wallsvc" UnregServer || fail "wallsvc UnregServer: exit $?"
  [[ ! -e $written ]] || fail "the unit is still there after UnregServer"
  # (An ended process nobody has reaped yet counts as ended.)
  state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1 || true)
  if [[ -n $pid && -n $state && $state != Z ]]; then fail "the service still runs after UnregServer"; fi

  echo "== registered on the unit a package ships"
  # The package's unit for this root, where packages put theirs.
  packaged=$VW_MACHINE_ROOT/lib/systemd/system/$unit_name
  mkdir -p "$(dirname "$packaged")"
  sed "s|/var/lib/velmora|$VW_MACHINE_ROOT|g" "$prefix/lib/systemd/system/$unit_name" >"$packaged"
  cp "$packaged" "$work/packaged.orig"
  "$prefix/bin/wallsvc" Service || fail "wallsvc Service on the package's unit: exit $?"
  "$prefix/bin/wallsvc" "TcpPort:$port" TcpBind:127.0.0.1 >/dev/null || fail "wallsvc TcpPort:$port TcpBind:127.0.0.1"
  [[ ! -e $written ]] || fail "wallsvc Service wrote a unit of its own beside the package's"
  settings=$("$prefix/bin/wallsvc" Settings 2>&1) || fail "wallsvc Settings: exit $?: $settings"
  grep -qF "the machine's service \"Velmora PDP Control Service\"" <<<"$settings" \
    || fail "wallsvc Settings does not show the service: $settings"
  out=$(timeout 120 "$prefix/bin/gpiwatch" --describe 1 2>&1) || fail "activation on the package's unit: $out"
  pid=$(cat "$VW_MACHINE_ROOT/run/wallsvc.service.pid" 2>/dev/null || true)
  [[ -n $pid ]] || fail "no service runs after the activation on the package's unit"
  # The service listens on TCP before it answers locally.
  ss -Htlnp "sport = :$port" | grep -q "pid=$pid," || fail "the service does not listen on the administrator's port $port"
  "$prefix/bin/wallsvc" UnregServer || fail "wallsvc UnregServer on the package's unit: exit $?"
  cmp -s "$packaged" "$work/packaged.orig" || fail "UnregServer changed or removed the package's unit"
  [[ ! -e $written ]] || fail "a unit of registration's own is there after UnregServer"
  state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1 || true)
  if [[ -n $pid && -n $state && $state != Z ]]; then fail "the service still runs after UnregServer"; fi
  unset VW_MACHINE_ROOT
fi

[[ $failures == 0 ]] && echo "the installation works from $prefix"
exit $((failures > 0))
