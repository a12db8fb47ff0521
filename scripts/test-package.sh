#!/usr/bin/env bash
# usage: test-package.sh BUILD_DIR
# Builds the Debian package with CPack and checks what it holds: the
# programs, the libraries in their private folder, the unit, the desktop
# entries, the docs, and the maintainer scripts that register and
# unregister the service.
set -uo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/vw-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -1)
[[ -n $deb ]] || { echo "FAIL: no package made"; exit 1; }
echo "== $(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
cat "$work/contents"

for p in wallsvc wallconsole palmconsole acctprep comcert rightsedit relay colouranalyser gpiwatch panelsim vwdemo wallrun; do
  grep -qx "/usr/bin/$p" "$work/contents" || fail "/usr/bin/$p missing"
done
for f in /usr/lib/velmora/libvplatform.so /usr/lib/velmora/libvcom.so /usr/lib/velmora/libvcore.so \
         /usr/share/applications/wallconsole.desktop /usr/share/applications/palmconsole.desktop \
         /usr/share/doc/videowall/README.md /usr/share/doc/videowall/examples/wall-2x2.xml; do
  grep -qxF "$f" "$work/contents" || fail "$f missing"
done
grep -q "_tests$\|^/usr/bin/.*bench" "$work/contents" && fail "tests or benchmarks in the package"
grep -q "$build" "$work/contents" && fail "build paths in the package"

dpkg-deb --control "$deb" "$work/control"
grep -q "wallsvc Service" "$work/control/postinst" || fail "postinst does not register the service"
grep -q "wallconsole /RegServer" "$work/control/postinst" || fail "postinst does not register the console"
grep -q "install -d -m 0755 /var/lib/velmora" "$work/control/postinst" || fail "postinst does not make the machine root"
grep -q "wallsvc UnregServer" "$work/control/prerm" || fail "prerm does not unregister the service"
grep -q "systemctl stop" "$work/control/prerm" || fail "prerm does not stop the service"
grep -q "^Depends:.*libwx" "$work/control/control" || fail "the package does not depend on wxWidgets"

# The unit comes from the registration postinst runs, not from the package.
grep -q "systemd/system" "$work/contents" && fail "the package holds a unit besides the one registration writes"
dpkg-deb --extract "$deb" "$work/root"
readelf -d "$work/root/usr/bin/wallsvc" | grep -q 'R.*PATH.*\$ORIGIN/../lib/velmora' || fail "wallsvc's run path is not relative"

[[ $failures == 0 ]] && echo "the package holds what an installation needs"
exit $((failures > 0))
