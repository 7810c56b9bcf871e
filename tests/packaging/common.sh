# Shared by the packaging checks (sourced): strict mode, a private work
# directory removed at exit, failing with a message, and reading an
# installer's sections with binutils, independently of the packing tools.
set -eu
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Exit code that CTest counts as a skipped test.
skip() {
  echo "SKIP: $*"
  exit 77
}

# dump_section <file> <name>: the section's contents on standard output.
dump_section() {
  rm -f "$work/dumped.section"
  objcopy --dump-section "$2=$work/dumped.section" "$1" "$work/dump.scratch" ||
    fail "$1 has no section $2"
  cat "$work/dumped.section"
}

# section_place <file> <name>: "<offset> <size>" of the section, in decimal.
section_place() {
  place=$(objdump -h -w "$1" | awk -v n="$2" '$2 == n { print $6, $3 }')
  [ -n "$place" ] || fail "$1 has no section $2"
  set -- $place
  echo "$((0x$1)) $((0x$2))"
}

# header_field <file> <key>: the value of the package header's line "<key> <value>".
header_field() {
  dump_section "$1" ryv_header | sed -n "s/^$2 //p"
}

hex() {
  od -An -v -tx1 | tr -d ' \n'
}
