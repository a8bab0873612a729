#!/usr/bin/env bash
# ./dev's wait for a held package lock (apt_get), against a lock file of its
# own and a stand-in apt-get that does what apt-get does while another
# process holds the lock: exit 100 at once.
#   apt_lock_wait.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
# A space in its name, as lslocks escapes it.
lock="$work/lock frontend"
touch "$lock"
cat >"$work/bin/apt-get" <<STAND_IN
#!/bin/sh
flock -n "$lock" true || { echo "E: Could not get lock $lock" >&2; exit 100; }
echo "\$*" >>"$work/apt-get.log"
STAND_IN
chmod +x "$work/bin/apt-get"
export PATH="$work/bin:$PATH" KEST_APT_LOCKS="$work/another lock:$lock"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run_apt_get SECONDS_TO_WAIT: ./dev's apt_get update, its output in
# $work/out and its status in $status.
run_apt_get() {
  status=0
  (KEST_APT_WAIT=$1 && source "$source_dir/dev" && apt_get update -qq) >"$work/out" 2>&1 || status=$?
}

# The lock held for 3 s: apt-get runs once it is free, and the wait says
# who held it.
rm -f "$work/apt-get.log"
flock "$lock" sleep 3 &
holder=$!
sleep 0.5
run_apt_get 60
wait $holder
[ $status -eq 0 ] || fail "apt_get failed ($status) although the lock was released in time: $(cat "$work/out")"
grep -q "^update -qq$" "$work/apt-get.log" 2>/dev/null || fail "apt-get did not run after the lock was released"
grep -q "Waiting for another install to release the package lock" "$work/out" ||
  fail "no message about the wait: $(cat "$work/out")"
grep -Eq "process $holder flock|process [0-9]+ sleep" "$work/out" || fail "the holder is not named: $(cat "$work/out")"

# Held past the limit: apt_get gives up with a message and a failure,
# without running apt-get.
rm -f "$work/apt-get.log"
flock "$lock" sleep 30 &
holder=$!
sleep 0.5
run_apt_get 2
# flock's child, sleep, holds the lock too: ended first, then flock exits.
pkill -P $holder sleep || true
wait $holder 2>/dev/null || true
[ $status -ne 0 ] || fail "apt_get succeeded while the lock was held past the limit"
[ ! -e "$work/apt-get.log" ] || fail "apt-get ran while the lock was held"
grep -q "still held after 2 s" "$work/out" || fail "no message on giving up: $(cat "$work/out")"

# No lock held: apt-get runs at once, with nothing said.
run_apt_get 60
[ $status -eq 0 ] && [ ! -s "$work/out" ] || fail "apt_get without a held lock: status $status, $(cat "$work/out")"

[ $failures -eq 0 ] && echo "apt lock wait: all passed"
exit $((failures > 0))
