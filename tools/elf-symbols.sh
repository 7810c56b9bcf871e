# Reading an executable's bytes at its symbols (sourced by the signing tool
# and the packaging checks); needs binutils' nm and objdump.

# symbol_address <executable> <symbol>: its address in hexadecimal.
symbol_address() {
  nm "$1" | awk -v s="$2" '$3 == s { print $1 }'
}

# symbol_offset <executable> <symbol>: where in the file the loaded section
# that holds <symbol> keeps its bytes; nothing when no section does.
symbol_offset() {
  address=$(symbol_address "$1" "$2")
  [ -n "$address" ] || return 0
  address=$((0x$address))
  objdump -h -w "$1" |
    awk '$1 ~ /^[0-9]+$/ && /CONTENTS/ && /ALLOC/ { print $3, $4, $6 }' |
    while read -r size vma file_off; do
      if [ $((0x$vma)) -le "$address" ] && [ "$address" -lt $((0x$vma + 0x$size)) ]; then
        echo $((0x$file_off + address - 0x$vma))
        break
      fi
    done
}

# bytes_at <executable> <symbol> <count>: <count> bytes of the file from
# the symbol on.
bytes_at() {
  offset=$(symbol_offset "$1" "$2")
  [ -n "$offset" ] || fail "no section of $1 holds $2"
  tail -c +$((offset + 1)) "$1" | head -c "$3"
}
