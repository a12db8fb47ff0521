#!/usr/bin/env bash
# usage: test-setup-lock.sh
# scripts/setup.sh (the first step of both of the README's commands) while
# another package manager holds dpkg's lock: apt's folders are the test's
# own (APT_CONFIG: no sources, an empty package database, no hooks of the
# host), and a stand-in holds the database's frontend lock as dpkg does.
# Asked for a package that is missing, setup.sh says once that it waits and
# does nothing meanwhile; once the lock is free it goes on to apt-get (which
# finds no such package in the empty lists).
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
holder=""
setup=""
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; [ -n "$setup" ] && kill "$setup" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Polls a condition up to 30 s.
eventually() { for _ in $(seq 300); do eval "$1" && return 0; sleep 0.1; done; return 1; }

mkdir -p "$work"/state/lists/partial "$work"/cache/archives/partial "$work"/etc/parts "$work"/etc/sources.d "$work"/log
: >"$work/state/status"
: >"$work/etc/sources.list"
cat >"$work/apt.conf" <<CONF
Dir::State "$work/state";
Dir::State::Lists "$work/state/lists";
Dir::State::status "$work/state/status";
Dir::Cache "$work/cache";
Dir::Cache::Archives "$work/cache/archives";
Dir::Etc::main "/dev/null";
Dir::Etc::parts "$work/etc/parts";
Dir::Etc::sourcelist "$work/etc/sources.list";
Dir::Etc::sourceparts "$work/etc/sources.d";
Dir::Log "$work/log";
CONF
export APT_CONFIG=$work/apt.conf
missing=velmora-test-no-such-package

# The other package manager: a write lock on dpkg's frontend lock, as dpkg
# and apt take it (fcntl), held until it is killed.
perl -e 'use Fcntl; $| = 1;
  open(my $f, ">>", $ARGV[0]) or die "open: $!";
  fcntl($f, F_SETLKW, pack("s s x4 q q l x4", F_WRLCK, SEEK_SET, 0, 0, 0)) or die "lock: $!";
  print "held\n"; sleep 600;' "$work/state/lock-frontend" >"$work/holder.out" &
holder=$!
eventually 'grep -q held "$work/holder.out"' || { echo "FAIL: the stand-in took no lock"; exit 1; }

bash "$src/scripts/setup.sh" "$missing" >"$work/setup.out" 2>&1 &
setup=$!
eventually 'grep -q "waiting for it to finish" "$work/setup.out"' \
  || fail "setup.sh did not say that it waits: $(cat "$work/setup.out")"
grep -q "holds $work/state/lock-frontend" "$work/setup.out" || fail "setup.sh did not name the lock: $(cat "$work/setup.out")"
grep -q "process $holder" "$work/setup.out" || fail "setup.sh did not name the process holding it: $(cat "$work/setup.out")"
kill -0 "$setup" 2>/dev/null || fail "setup.sh ended while the lock was held: $(cat "$work/setup.out")"
grep -q "Unable to locate\|Could not get lock" "$work/setup.out" && fail "apt-get ran while the lock was held: $(cat "$work/setup.out")"

kill "$holder"
wait "$holder" 2>/dev/null
holder=""
wait "$setup"
rc=$?
setup=""
out=$(cat "$work/setup.out")
[[ $rc != 0 ]] || fail "setup.sh succeeded without the package: $out"
grep -q "Unable to locate package $missing" <<<"$out" || fail "setup.sh did not go on to apt-get once the lock was free: $out"
grep -q "Could not get lock" <<<"$out" && fail "apt-get found the lock taken: $out"
[[ $(grep -c "waiting for it to finish" <<<"$out") == 1 ]] || fail "setup.sh said more than once that it waits: $out"

[[ $failures == 0 ]] && echo "setup.sh waits for another package manager's lock, says so once, and goes on when it is free"
exit $((failures > 0))
