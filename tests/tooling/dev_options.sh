#!/usr/bin/env bash
# ./dev's job count: -j N, -jN, --jobs N, --jobs=N and KEST_JOBS take a
# number of 1 or more; anything else stops before any command runs. The
# command word given is no command, so that an accepted count ends at
# "unknown command: no-such-command", which the count's own error never
# shows.
#   dev_options.sh SOURCE_DIR
set -uo pipefail
dev="$1/dev"
failures=0

# expect accepted|refused ENVIRONMENT... -- ARGUMENTS...
expect() {
  local want=$1 environment=() output status
  shift
  while [ "$1" != -- ]; do
    environment+=("$1")
    shift
  done
  shift
  output=$(env "${environment[@]}" "$dev" "$@" 2>&1)
  status=$?
  if [ $status -ne 2 ]; then
    echo "FAIL: ${environment[*]} ./dev $*: status $status, not 2" >&2
    failures=$((failures + 1))
  elif [ "$want" = accepted ] && ! grep -q "^unknown command: no-such-command$" <<<"$output"; then
    echo "FAIL: ${environment[*]} ./dev $*: refused: $output" >&2
    failures=$((failures + 1))
  elif [ "$want" = refused ] && ! grep -q "take a number of jobs" <<<"$output"; then
    echo "FAIL: ${environment[*]} ./dev $*: accepted: $output" >&2
    failures=$((failures + 1))
  fi
}

expect accepted -- -j 3 no-such-command
expect accepted -- -j3 no-such-command
expect accepted -- --jobs 12 no-such-command
expect accepted -- --jobs=1 no-such-command
expect accepted KEST_JOBS=4 -- no-such-command
expect refused -- -j 0 no-such-command
expect refused -- -j x no-such-command
expect refused -- -j -3 no-such-command
expect refused -- -j
expect refused KEST_JOBS=0 -- no-such-command
expect refused KEST_JOBS=two -- no-such-command
# The option wins over the variable.
expect accepted KEST_JOBS=two -- -j 2 no-such-command

[ $failures -eq 0 ] && echo "dev options: all passed"
exit $((failures > 0))
