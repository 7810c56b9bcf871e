#!/bin/sh
# Checks an installer's payload archive and what the executable carries of it.
#   payload-archive.sh <installer> <archive> <payload-dir> <source-dir> <binary-dir>
# The archive: a gzip stream without name or time; owners 0/0 and one fixed
# time; members "ryvinst", then the catalogue tree "ryvinst/i18n" with a
# catalogue per text domain and language, then the payload's other entries,
# each group sorted; executables stay executable; no path of the build
# machine inside. The installer: its section ryv_payload, outside the loaded
# image and last in the file, is the archive; its package header records the
# archive's SHA-256 digest, the product "zdm", where the catalogues end and
# their digest, their languages, and the unpacked sizes of the unpacked tree.
. "$(dirname "$0")/common.sh"

[ $# -eq 5 ] || fail "usage: payload-archive.sh <installer> <archive> <payload-dir> <source-dir> <binary-dir>"
installer=$1
archive=$2
payload=$3
source_dir=$4
binary_dir=$5

# gzip header: magic, flags without a file name, modification time zero.
header=$(head -c 8 "$archive" | hex)
[ "$header" = 1f8b080000000000 ] || fail "gzip header $header: expected 1f8b08 with no flags and time 0"

# Member order.
tar tzf "$archive" | sed 's,/$,,' >"$work/listed"
[ "$(head -n 1 "$work/listed")" = ryvinst ] || fail "first member is not ryvinst"
grep -nE '^ryvinst/i18n(/|$)' "$work/listed" >"$work/i18n.numbered" || fail "no ryvinst/i18n"
i18n_count=$(wc -l <"$work/i18n.numbered")
[ "$(cut -d: -f1 "$work/i18n.numbered" | tail -n 1)" -eq $((i18n_count + 1)) ] ||
  fail "the ryvinst/i18n members do not directly follow ryvinst"
cut -d: -f2- "$work/i18n.numbered" >"$work/i18n"
[ "$(head -n 1 "$work/i18n")" = ryvinst/i18n ] || fail "the catalogue tree does not start with ryvinst/i18n"
sort -c "$work/i18n" || fail "the ryvinst/i18n members are not sorted"
tail -n +$((i18n_count + 2)) "$work/listed" >"$work/rest"
sort -c "$work/rest" || fail "the members after the catalogues are not sorted"

# The rest is exactly the payload directory.
(cd "$payload" && find . -mindepth 1 | sed 's,^\./,,' | grep -vx ryvinst | sort) >"$work/expected.rest"
diff "$work/expected.rest" "$work/rest" || fail "the members after the catalogues differ from $payload"

# One catalogue per domain and language, each a valid one.
mkdir "$work/unpacked"
tar xzf "$archive" -C "$work/unpacked"
for lang in de fr; do
  for domain in installer marlow ryvaux ryvpal tclap; do
    mo=ryvinst/i18n/$lang/LC_MESSAGES/$domain.mo
    grep -qx "$mo" "$work/i18n" || fail "missing $mo"
    msgunfmt "$work/unpacked/$mo" >/dev/null || fail "$mo is not a message catalogue"
  done
done

# Owners, time and executable bits.
tar tvzf "$archive" --numeric-owner >"$work/long"
awk '$2 != "0/0" || $4 != "2000-01-01" || $5 != "00:00"' "$work/long" >"$work/odd"
[ ! -s "$work/odd" ] || fail "members with another owner or time: $(cat "$work/odd")"
(cd "$payload" && find . -type f | sed 's,^\./,,') | while read -r file; do
  if [ -x "$payload/$file" ]; then
    [ -x "$work/unpacked/$file" ] || fail "$file lost its executable bit"
  else
    [ ! -x "$work/unpacked/$file" ] || fail "$file became executable"
  fi
done

# No path of the build machine.
gzip -dc "$archive" >"$work/tar"
for dir in "$source_dir" "$binary_dir"; do
  if grep -qaF "$dir" "$work/tar"; then fail "the archive contains the path $dir"; fi
done

# The installer's payload section, last in the file, and its header.
set -- $(section_place "$installer" ryv_payload)
[ "$2" -eq "$(wc -c <"$archive")" ] || fail "payload section size $2 differs from the archive's"
[ $(($1 + $2)) -eq "$(wc -c <"$installer")" ] || fail "the payload does not end the file"
dump_section "$installer" ryv_payload >"$work/embedded"
cmp "$work/embedded" "$archive" || fail "the payload section differs from $archive"
if objdump -h -w "$installer" | awk '$2 ~ /^ryv/' | grep -qE 'ALLOC|LOAD'; then
  fail "a packed section is loaded: $(objdump -h -w "$installer" | awk '$2 ~ /^ryv/')"
fi
[ "$(header_field "$installer" payload-sha256)" = "$(sha256sum <"$archive" | cut -c1-64)" ] ||
  fail "the header's payload-sha256 is not the archive's SHA-256 digest"
[ "$(header_field "$installer" product)" = zdm ] || fail "the header's product is not zdm"
[ "$(header_field "$installer" catalogue-languages)" = de:fr ] || fail "the header's languages are not de:fr"
# The catalogues end at the first member after them, numbered by tar in
# 512-byte blocks; their digest is that of the inflated stream up to there.
block=$(tar -tzR -f "$archive" | sed 's,/$,,' |
  awk '{ name = substr($0, index($0, ": ") + 2)
         if (name != "ryvinst" && name !~ /^ryvinst\/i18n(\/|$)/) { sub(/^block /, ""); sub(/:.*/, ""); print; exit } }')
[ "$(header_field "$installer" catalogue-end)" = $((block * 512)) ] ||
  fail "the header's catalogue-end is not $((block * 512))"
[ "$(head -c $((block * 512)) "$work/tar" | sha256sum | cut -c1-64)" = "$(header_field "$installer" catalogue-sha256)" ] ||
  fail "the header's catalogue-sha256 is not the digest of the catalogues"
# The room the unpacked tree takes: contents, members, and for blocks of
# 512 and 4096 bytes the whole blocks of the files plus one per directory
# and link.
expected=$(cd "$work/unpacked" && find . -mindepth 1 -printf '%y %s\n' |
  awk '{ entries++
         if ($1 == "f") { bytes += $2; s512 += int(($2 + 511) / 512) * 512
                          s4096 += int(($2 + 4095) / 4096) * 4096 }
         else if ($1 == "d" || $1 == "l") { s512 += 512; s4096 += 4096 } }
       END { printf "%.0f %.0f %.0f %.0f\n", bytes, entries, s512, s4096 }')
set -- $(header_field "$installer" unpacked-space)
recorded="$(header_field "$installer" unpacked-bytes) $(header_field "$installer" unpacked-entries) $1 $4"
[ "$recorded" = "$expected" ] ||
  fail "recorded unpacked sizes (bytes, members, 512, 4096) $recorded differ from the tree's $expected"
echo "payload of $installer: ok"
