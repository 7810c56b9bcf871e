#!/bin/sh
# Checks tools/attach-config: the file becomes the section "ryv" outside the
# loaded image, to a new file (the input stays as it was) or in place; a
# second attachment replaces the first; the installer still runs; misuse
# ends with a message and a non-zero code and writes nothing.
#   attach-config.sh <attach-config> <installer>
. "$(dirname "$0")/common.sh"

[ $# -eq 2 ] || fail "usage: attach-config.sh <attach-config> <installer>"
attach=$1
cp "$2" "$work/installer"
installer=$work/installer
printf 'first = "configuration";\n' >"$work/first.cfg"
printf 'second = "configuration";\nwith = "more lines";\n' >"$work/second.cfg"

# expect_section <file> <content>
expect_section() {
  objdump -h -w "$1" | awk '$2 == "ryv"' >"$work/sections"
  [ "$(wc -l <"$work/sections")" -eq 1 ] || fail "$1 has not exactly one section ryv: $(cat "$work/sections")"
  grep -q CONTENTS "$work/sections" || fail "the section ryv has no contents"
  if grep -qE 'ALLOC|LOAD' "$work/sections"; then fail "the section ryv is loaded: $(cat "$work/sections")"; fi
  objcopy --dump-section ryv="$work/dumped" "$1" "$work/scratch"
  cmp "$work/dumped" "$2" || fail "the section ryv of $1 differs from $2"
}

# version <installer>: its --version output, run under one name for all.
version() {
  rm -rf "$work/run"
  mkdir "$work/run"
  cp "$1" "$work/run/installer"
  (cd "$work/run" && ./installer --version) 2>&1 || fail "$1 does not run"
}

version "$installer" >"$work/version.plain"

"$attach" "$installer" "$work/first.cfg" "$work/attached" || fail "attaching to a new file failed"
expect_section "$work/attached" "$work/first.cfg"
cmp "$installer" "$2" || fail "attaching to a new file changed the input"
[ -x "$work/attached" ] || fail "the new file is not executable"
version "$work/attached" >"$work/version.attached"
cmp "$work/version.plain" "$work/version.attached" || fail "the attached installer says something else"

"$attach" "$installer" "$work/first.cfg" || fail "attaching in place failed"
expect_section "$installer" "$work/first.cfg"
"$attach" "$installer" "$work/second.cfg" || fail "attaching a second time failed"
expect_section "$installer" "$work/second.cfg"

# Misuse: no arguments, too many, a missing configuration, not an executable.
echo "not an executable" >"$work/text"
for call in "" "a b c d" "$installer $work/missing.cfg $work/out" "$work/text $work/first.cfg $work/out"; do
  status=0
  # One call's arguments, split at blanks.
  "$attach" $call >"$work/said" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "attach-config $call succeeded"
  [ -s "$work/said" ] || fail "attach-config $call failed without a message"
  [ ! -e "$work/out" ] || fail "attach-config $call wrote its output"
done
"$attach" >"$work/said" 2>&1 || true
grep -q '^usage: attach-config <installer> <config-file> \[<output>\]' "$work/said" || fail "no usage message"
echo "attach-config: ok"
