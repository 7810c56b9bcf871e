#!/bin/sh
# Checks the recording installation routine of the test payload "routine":
# it logs its arguments and working directory, ends with the requested code
# or signal, and by default succeeds.
#   test-routine.sh <archive>
. "$(dirname "$0")/common.sh"

[ $# -eq 1 ] || fail "usage: test-routine.sh <archive>"
tar xzf "$1" -C "$work"
data=$work/ryvinst
routine=$data/install/coreinstall
# The routine reads its settings from the file named by this script's
# process id, its ancestor.
settings_dir=/run/ryv-test-routine
settings=$settings_dir/$$
mkdir -p "$settings_dir"
trap 'rm -f "$settings"; rm -rf "$work"' EXIT
# dash runs the EXIT trap on exit, not when a signal ends it.
trap 'exit 130' INT
trap 'exit 143' TERM

echo "LOG=$work/log" >"$settings"
(cd "$data" && "$routine" --batch --dir "/opt/with blank") ||
  fail "the routine did not succeed by default"
printf '%s\n' --batch --dir "/opt/with blank" "$(cd "$data" && pwd -P)" >"$work/expected"
diff "$work/expected" "$work/log" || fail "the log differs"

# Exit codes and signals (a shell reports a signal as 128 + its number).
for row in "EXIT=0 0" "EXIT=7 7" "EXIT=3 3" "SIGNAL=TERM 143" "SIGNAL=SIGKILL 137" "DELAY=0 0"; do
  setting=${row% *}
  expected=${row#* }
  status=0
  echo "$setting" >"$settings"
  "$routine" || status=$?
  [ "$status" -eq "$expected" ] || fail "with $setting the routine ended with $status"
done
echo "test routine: ok"
