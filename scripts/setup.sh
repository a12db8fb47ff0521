#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: when every package is already there it installs nothing.
# Packages named as arguments are installed too (scripts/fuzz.sh names its
# toolchain this way; the normal build and tests never need it).
# While another package manager (apt, unattended-upgrades, a software centre)
# holds the package database, it says so and waits for it, up to 30 minutes.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev libxml2-dev libssl-dev uuid-dev
  libcrypto++-dev capnproto libcapnp-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libwxgtk3.2-dev xvfb xauth libxtst-dev fonts-dejavu-core fonts-liberation
  xdg-utils
  systemd dpkg-dev file iproute2 desktop-file-utils
  "$@"
)
lock_wait_s=1800

# The locks apt and dpkg take, where apt's configuration puts them: the
# package lists', the downloaded archives', and dpkg's two.
package_locks() {
  local lists archives status
  eval "$(apt-config shell lists Dir::State::Lists/d archives Dir::Cache::Archives/d status Dir::State::status/f)"
  echo "${lists}lock" "${archives}lock" "$(dirname "$status")/lock-frontend" "$(dirname "$status")/lock"
}

# The process holding a lock file as apt and dpkg lock it (fcntl), or nothing.
lock_holder() {
  perl -e 'use Fcntl;
    open(my $f, "<", $ARGV[0]) or exit 0;
    my $lock = pack("s s x4 q q l x4", F_WRLCK, SEEK_SET, 0, 0, 0);
    fcntl($f, F_GETLK, $lock) or exit 0;
    my ($type, $whence, $start, $length, $pid) = unpack("s s x4 q q l x4", $lock);
    print $pid if $type != F_UNLCK;' "$1"
}

# Waits while another package manager holds one of the locks, saying once
# which one; fails when it still holds it after lock_wait_s in all.
waited_s=0
wait_for_package_manager() {
  local said="" lock pid
  while :; do
    pid=""
    for lock in $(package_locks); do
      pid=$(lock_holder "$lock")
      [ -n "$pid" ] && break
    done
    [ -z "$pid" ] && return 0
    if [ -z "$said" ]; then
      echo "setup: another package manager ($(cat "/proc/$pid/comm" 2>/dev/null || echo "?"), process $pid) holds $lock; waiting for it to finish"
      said=1
    fi
    if [ "$waited_s" -ge "$lock_wait_s" ]; then
      echo "setup: process $pid still holds $lock after $lock_wait_s s; run this again once it has finished" >&2
      return 1
    fi
    sleep 1
    waited_s=$((waited_s + 1))
  done
}

# apt-get once no other package manager holds the database; apt-get waits
# for dpkg's lock itself as well (DPkg::Lock::Timeout), for one taken in
# between, but not for the lists' lock of an update, so a failure while
# another holds a lock again is waited out and tried again.
apt_get() {
  local rc lock held try
  for try in 1 2 3 4 5; do
    wait_for_package_manager || return 1
    rc=0
    apt-get -o DPkg::Lock::Timeout=$((lock_wait_s - waited_s)) "$@" || rc=$?
    [ $rc -eq 0 ] && return 0
    held=""
    for lock in $(package_locks); do [ -n "$(lock_holder "$lock")" ] && held=1; done
    [ -z "$held" ] && break
  done
  return $rc
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
