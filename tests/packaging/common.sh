# Shared by the packaging checks (sourced): strict mode, a private work
# directory removed at exit, failing with a message, and reading bytes at a
# symbol of an executable.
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

symbol_address() {
  nm "$1" | awk -v s="$2" '$3 == s { print $1 }'
}

# bytes_at <executable> <symbol> <count>: writes <count> bytes of the file
# image of the loaded section that holds <symbol>, starting at the symbol.
bytes_at() {
  address=$(symbol_address "$1" "$2")
  [ -n "$address" ] || fail "$1 has no symbol $2"
  address=$((0x$address))
  offset=$(objdump -h -w "$1" |
    awk '$1 ~ /^[0-9]+$/ && /CONTENTS/ && /ALLOC/ { print $3, $4, $6 }' |
    while read -r size vma file_off; do
      if [ $((0x$vma)) -le "$address" ] && [ "$address" -lt $((0x$vma + 0x$size)) ]; then
        echo $((0x$file_off + address - 0x$vma))
        break
      fi
    done)
  [ -n "$offset" ] || fail "no section of $1 holds $2"
  tail -c +$((offset + 1)) "$1" | head -c "$3"
}

hex() {
  od -An -v -tx1 | tr -d ' \n'
}
