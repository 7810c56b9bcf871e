#!/bin/sh
# Checks that the compiler rejects a printf-like call of ours whose
# arguments do not match its format: FormatCalls.cpp compiles as it is and
# fails with a format error for each mismatched call it can be built with.
#   format-check.sh <c++ compiler> <include dir>...
set -eu
[ $# -ge 2 ] || { echo "usage: format-check.sh <c++ compiler> <include dir>..." >&2; exit 2; }
compiler=$1
shift
source=$(dirname "$0")/FormatCalls.cpp
includes=
for dir in "$@"; do includes="$includes -I$dir"; done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# dash runs the EXIT trap on exit, not when a signal ends it.
trap 'exit 130' INT
trap 'exit 143' TERM

compile() {
  # shellcheck disable=SC2086
  "$compiler" -std=c++17 -fsyntax-only -Wall -Werror=format $includes "$@" "$source" >"$log" 2>&1
}

compile || { cat "$log" >&2; echo "FAIL: the well-formed calls do not compile" >&2; exit 1; }
for case in 1 2 3 4 5 6; do
  if compile -DMISMATCH=$case; then
    echo "FAIL: mismatched call $case compiles" >&2
    exit 1
  fi
  grep -q 'Werror=format' "$log" || { cat "$log" >&2; echo "FAIL: call $case fails for another reason" >&2; exit 1; }
done
