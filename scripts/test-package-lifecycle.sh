#!/usr/bin/env bash
# usage: test-package-lifecycle.sh DEB WORK
# Run by test-package.sh as root in a mount and network namespace of its own
# (unshare --mount --net): /usr, /etc and /var become overlays whose changes
# land in WORK, /run a fresh tmpfs, so the package is installed as on a real
# machine while the host's files, packages and network stay untouched.
# systemd "runs" (/run/systemd/system) as a stand-in whose start of the
# service fails, the way a taken TCP port makes it fail.  Then, as an
# administrator would: install; move the TCP port and bind it to an address;
# add a drop-in; install again (an upgrade); start the service and find it
# on the administrator's port; remove, and install again: the port and the
# address stay; remove; purge.
set -uo pipefail
deb=$1
work=$2
unit='Velmora\x20PDP\x20Control\x20Service.service'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for d in usr etc var; do
  mkdir -p "$work/$d/upper" "$work/$d/work"
  mount -t overlay overlay -o "lowerdir=/$d,upperdir=$work/$d/upper,workdir=$work/$d/work" "/$d" \
    || { echo "FAIL: no overlay on /$d"; exit 1; }
done
mount -t tmpfs tmpfs /run || { echo "FAIL: no tmpfs on /run"; exit 1; }
ip link set lo up
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
unset VW_MACHINE_ROOT

# systemd as the maintainer scripts see it: it runs, and starting the
# service fails; every call is noted.
mkdir -p /run/systemd/system
rm -f /usr/sbin/policy-rc.d  # a container's "start nothing" policy
calls=$work/systemctl.calls
cat >/usr/local/bin/systemctl <<EOF
#!/bin/sh
echo "\$*" >>"$calls"
case " \$* " in
  *" --version "*) echo "systemd 252 (252)" ;;
  *" is-enabled "*) echo enabled ;;
  *" is-active "*) exit 3 ;;
  *" start "*|*" restart "*)
    echo "Job for $unit failed because the control process exited with error code." >&2; exit 1 ;;
esac
exit 0
EOF
cat >/usr/local/bin/journalctl <<'EOF'
#!/bin/sh
echo "cannot listen on TCP port 7135: address in use (0x80072740); the service does not start"
EOF
chmod 755 /usr/local/bin/systemctl /usr/local/bin/journalctl

installed() { [[ $(dpkg-query -W -f='${Status}' velmora-videowall 2>/dev/null) == "install ok installed" ]]; }
tcp_port() { wallsvc Settings 2>&1 | sed -n 's/^  TcpPort = //p'; }
tcp_bind() { wallsvc Settings 2>&1 | sed -n 's/^  TcpBind = //p'; }

echo "== installing"
out=$(dpkg -i "$deb" 2>&1) || fail "dpkg -i: exit $?: $out"
installed || fail "the package is not configured after a start that failed"
grep -q "the service did not start; the package is configured all the same" <<<"$out" \
  || fail "postinst did not say that the service did not start: $out"
grep -q "cannot listen on TCP port 7135: address in use" <<<"$out" || fail "postinst did not say why: $out"
grep -qF "restart $unit" "$calls" || fail "postinst did not start the service: $(cat "$calls")"
grep -qF "preset $unit" "$calls" || fail "postinst did not enable the service: $(cat "$calls")"
# dpkg -S takes a name with a backslash for a pattern, in which a backslash
# escapes the next character: the README's two ways of asking.
for pattern in '/lib/systemd/system/Velmora\\x20PDP\\x20Control\\x20Service.service' \
               '/lib/systemd/system/Velmora*'; do
  owner=$(dpkg -S "$pattern" 2>&1) || fail "dpkg -S $pattern: $owner"
  [[ $owner == "velmora-videowall: /lib/systemd/system/$unit" ]] || fail "dpkg -S $pattern said: $owner"
done
[[ ! -e /etc/systemd/system/$unit ]] || fail "registration wrote a unit to /etc/systemd/system"
[[ $(tcp_port) == 7135 ]] || fail "TcpPort after installing: $(wallsvc Settings 2>&1)"

echo "== the administrator moves the port, binds it to an address and adds a drop-in"
out=$(wallsvc TcpPort:57533 2>&1) || fail "wallsvc TcpPort:57533: $out"
out=$(wallsvc TcpBind:127.0.0.1 2>&1) || fail "wallsvc TcpBind:127.0.0.1: $out"
dropin=/etc/systemd/system/$unit.d/local.conf
mkdir -p "$(dirname "$dropin")"
printf '[Service]\nNice=5\n' >"$dropin"

echo "== installing again (an upgrade)"
out=$(dpkg -i "$deb" 2>&1) || fail "dpkg -i again: exit $?: $out"
installed || fail "the package is not configured after the upgrade"
[[ $(tcp_port) == 57533 ]] || fail "the upgrade did not keep the administrator's port: $(wallsvc Settings 2>&1)"
[[ $(tcp_bind) == 127.0.0.1 ]] || fail "the upgrade did not keep the administrator's address: $(wallsvc Settings 2>&1)"
[[ $(cat "$dropin" 2>/dev/null) == $'[Service]\nNice=5' ]] || fail "the upgrade did not keep the drop-in"
[[ ! -e /etc/systemd/system/$unit ]] || fail "the upgrade wrote a unit to /etc/systemd/system"
dpkg -S '/lib/systemd/system/Velmora*' >/dev/null 2>&1 || fail "dpkg -S does not find the unit after the upgrade"

echo "== the service on the administrator's port"
wallsvc >"$work/service.log" 2>&1 &
service=$!
# Once it listens on a TCP port (or has ended, when it cannot), that port
# is the one it takes from its settings.
while kill -0 "$service" 2>/dev/null && ! ss -Htlnp | grep -q "pid=$service,"; do sleep 0.1; done
[[ -n $(ss -Htlnp "sport = :57533" | grep "pid=$service,") ]] \
  || fail "the service does not listen on port 57533: $(ss -Htlnp | grep "pid=$service,") $(cat "$work/service.log")"
kill "$service" 2>/dev/null
wait "$service"

echo "== an upgrade from a package whose registration wrote the unit to /etc"
# That unit: the same service, under the comment it had then.
{ echo "# Written by the service control manager; the X-Win keys hold the service's configuration."
  tail -n +2 "/lib/systemd/system/$unit"; } >"/etc/systemd/system/$unit"
out=$(dpkg -i "$deb" 2>&1) || fail "dpkg -i over the old unit: exit $?: $out"
[[ ! -e /etc/systemd/system/$unit ]] || fail "the unit older registration wrote to /etc is still there"
echo "== an administrator's own unit in /etc stays through an upgrade"
sed 's/^X-WinStartType=3$/X-WinStartType=2/' "/lib/systemd/system/$unit" >"/etc/systemd/system/$unit"
out=$(dpkg -i "$deb" 2>&1) || fail "dpkg -i over the administrator's unit: exit $?: $out"
grep -qx "X-WinStartType=2" "/etc/systemd/system/$unit" 2>/dev/null || fail "the upgrade changed or removed the administrator's unit"
rm -f "/etc/systemd/system/$unit"

echo "== removing and purging"
out=$(dpkg -r velmora-videowall 2>&1) || fail "dpkg -r: exit $?: $out"
[[ ! -e /lib/systemd/system/$unit ]] || fail "the unit is still there after removal"
[[ -d /var/lib/velmora ]] || fail "removal deleted the machine root"
[[ -f $dropin ]] || fail "removal deleted the administrator's drop-in"
echo "== installing again after the removal"
out=$(dpkg -i "$deb" 2>&1) || fail "dpkg -i after the removal: exit $?: $out"
installed || fail "the package is not configured after installing it again"
[[ $(tcp_port) == 57533 ]] || fail "removal did not keep the administrator's port: $(wallsvc Settings 2>&1)"
[[ $(tcp_bind) == 127.0.0.1 ]] || fail "removal did not keep the administrator's address: $(wallsvc Settings 2>&1)"
out=$(dpkg -r velmora-videowall 2>&1) || fail "dpkg -r again: exit $?: $out"
out=$(dpkg -P velmora-videowall 2>&1) || fail "dpkg -P: exit $?: $out"
[[ ! -e /var/lib/velmora ]] || fail "the purge left the machine root"
[[ -f $dropin ]] || fail "the purge deleted the administrator's drop-in"

[[ $failures == 0 ]] && echo "the package installs, keeps the administrator's settings over an upgrade, and goes"
exit $((failures > 0))
