#!/usr/bin/env bash
# usage: test-package.sh BUILD_DIR
# Builds the Debian package with CPack and checks what it holds: the
# programs, the libraries in their private folder, the unit, the desktop
# entries with their icons, the docs with the copyright file, and the
# maintainer scripts that register and unregister the service.  As root it
# then installs, reconfigures, upgrades, removes and purges the package in a
# private copy of this machine (test-package-lifecycle.sh).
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
# The names as they are (a listing would escape the backslashes of the unit's).
dpkg-deb --fsys-tarfile "$deb" | tar -t --quoting-style=literal | sed 's|^\./|/|' >"$work/contents"
cat "$work/contents"

for p in wallsvc wallconsole palmconsole acctprep comcert rightsedit relay colouranalyser gpiwatch panelsim vwdemo wallrun; do
  grep -qx "/usr/bin/$p" "$work/contents" || fail "/usr/bin/$p missing"
done
unit='/lib/systemd/system/Velmora\x20PDP\x20Control\x20Service.service'
for f in /usr/lib/velmora/libvplatform.so /usr/lib/velmora/libvcom.so /usr/lib/velmora/libvcore.so \
         /usr/share/applications/wallconsole.desktop /usr/share/applications/palmconsole.desktop \
         /usr/share/icons/hicolor/scalable/apps/wallconsole.svg /usr/share/icons/hicolor/scalable/apps/palmconsole.svg \
         /usr/share/doc/velmora-videowall/README.md /usr/share/doc/velmora-videowall/copyright \
         /usr/share/doc/velmora-videowall/examples/wall-2x2.xml "$unit"; do
  grep -qxF "$f" "$work/contents" || fail "$f missing"
done
grep -q "^/etc/" "$work/contents" && fail "the package puts files in /etc, which is the administrator's"
grep -q "_tests$\|^/usr/bin/.*bench" "$work/contents" && fail "tests or benchmarks in the package"
grep -q "$build" "$work/contents" && fail "build paths in the package"

dpkg-deb --control "$deb" "$work/control"
grep -q "wallsvc Service" "$work/control/postinst" || fail "postinst does not register the service"
grep -q "wallconsole /RegServer" "$work/control/postinst" || fail "postinst does not register the console"
grep -q "install -d -m 0755 /var/lib/velmora" "$work/control/postinst" || fail "postinst does not make the machine root"
# Removal keeps the administrator's settings until a purge.
grep -q "UnregServer" "$work/control/prerm" && fail "prerm unregisters (apt remove would drop the administrator's settings)"
grep -q "deb-systemd-invoke stop" "$work/control/prerm" || fail "prerm does not stop the service"
grep -q "^Depends:.*libwx" "$work/control/control" || fail "the package does not depend on wxWidgets"

dpkg-deb --extract "$deb" "$work/root"
readelf -d "$work/root/usr/bin/wallsvc" | grep -q 'R.*PATH.*\$ORIGIN/../lib/velmora' || fail "wallsvc's run path is not relative"
grep -qx 'ExecStart="/usr/bin/wallsvc"' "$work/root$unit" || fail "the package's unit does not start /usr/bin/wallsvc"
# The unit is the one registration would write for /usr/bin/wallsvc on /var/lib/velmora
# (test-install.sh checks that text with systemd's own tools).
mkdir -p "$work/unit"
"$build/bin/wallsvc_unit" /usr/bin/wallsvc /var/lib/velmora "$work/unit" || fail "wallsvc_unit"
cmp -s "$work/root$unit" "$work/unit/$(basename "$unit")" || fail "the package's unit is not the one registration writes"

if [[ $(id -u) == 0 ]]; then
  echo "== installed, upgraded and removed in a private copy of this machine"
  if unshare --mount --net true 2>/dev/null; then
    unshare --mount --net --propagation private \
      bash "$src/scripts/test-package-lifecycle.sh" "$deb" "$work/lifecycle" || fail "the package's lifecycle"
  else
    echo "SKIPPED: no mount namespace can be made here: the package is not installed"
  fi
fi

[[ $failures == 0 ]] && echo "the package holds what an installation needs"
exit $((failures > 0))
