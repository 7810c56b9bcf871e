#!/bin/sh
# Checks the SDK's sign-installer and verify-installer with a throwaway key:
# the signature becomes the section "ryv_signature" outside the loaded image,
# to a new file or in place, replacing an earlier one; the installer still
# runs; an attached configuration and the signature do not disturb each
# other in either order; a wrong key, a damaged signature, a changed
# executable, a changed payload, a changed package header and another
# installer's signature are each refused; misuse
# ends with code 2; an empty or past --expires is refused.
#   signing.sh <sdk-bin-dir> <installer> <other-installer>
. "$(dirname "$0")/common.sh"

[ $# -eq 3 ] || fail "usage: signing.sh <sdk-bin-dir> <installer> <other-installer>"
tools=$1
cp "$2" "$work/installer"
cp "$3" "$work/other"
installer=$work/installer

export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
trap 'gpgconf --homedir "$GNUPGHOME" --kill gpg-agent 2>/dev/null; rm -rf "$work"' EXIT
# dash runs the EXIT trap on exit, not when a signal ends it.
trap 'exit 130' INT
trap 'exit 143' TERM
# make_key <uid> <keyring>
make_key() {
  gpg --batch --quiet --passphrase '' --quick-generate-key "$1" ed25519 sign never 2>/dev/null ||
    fail "gpg could not make a key"
  gpg --batch --export "$1" >"$2"
}
make_key "RYV Vendor <vendor@ryv.example>" "$work/vendor.gpg"
make_key "Someone Else <else@ryv.example>" "$work/else.gpg"

# expect_verified <installer> / expect_refused <installer> <keyring> <reason>
expect_verified() {
  "$tools/verify-installer" "$1" "$work/vendor.gpg" >"$work/verified" 2>&1 ||
    fail "$1 does not verify: $(cat "$work/verified")"
}
expect_refused() {
  status=0
  "$tools/verify-installer" "$1" "$2" >"$work/refused" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "$1 with $2: exit code $status instead of 1: $(cat "$work/refused")"
  grep -q "$3" "$work/refused" || fail "$1 with $2: '$3' not said in: $(cat "$work/refused")"
}
# signature_sections <file>: how many sections ryv_signature it has; each
# must be outside the loaded image.
signature_sections() {
  objdump -h -w "$1" | awk '$2 == "ryv_signature"' >"$work/sections"
  if grep -qE 'ALLOC|LOAD' "$work/sections"; then fail "the signature is loaded: $(cat "$work/sections")"; fi
  wc -l <"$work/sections"
}
# patch <file> <offset>: flips the byte there.
patch() {
  byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 255)))" |
    dd of="$1" bs=1 seek="$2" count=1 conv=notrunc 2>/dev/null
}

"$tools/sign-installer" "$installer" vendor@ryv.example "$work/signed" || fail "signing to a new file failed"
cmp "$installer" "$2" || fail "signing to a new file changed the input"
[ -x "$work/signed" ] || fail "the signed file is not executable"
[ "$(signature_sections "$work/signed")" -eq 1 ] || fail "no single signature section"
expect_verified "$work/signed"
grep -q "is signed by key" "$work/verified" || fail "the check does not name the key: $(cat "$work/verified")"
(cd "$work" && ./signed --version >/dev/null 2>&1) || fail "the signed installer does not run"

# In place, twice: the second signature replaces the first.
cp "$installer" "$work/in-place"
"$tools/sign-installer" "$work/in-place" vendor@ryv.example || fail "signing in place failed"
"$tools/sign-installer" "$work/in-place" vendor@ryv.example || fail "signing again failed"
[ "$(signature_sections "$work/in-place")" -eq 1 ] || fail "signing again left two signatures"
expect_verified "$work/in-place"

# A configuration attached after signing, and one attached before.
printf 'site = "one";\n' >"$work/site.cfg"
"$tools/attach-config" "$work/signed" "$work/site.cfg" "$work/signed-then-attached"
[ "$(section_place "$work/signed-then-attached" ryv_payload)" != "$(section_place "$work/signed" ryv_payload)" ] ||
  fail "attaching did not move the payload, which this case is about"
expect_verified "$work/signed-then-attached"
(cd "$work" && ./signed-then-attached --version >/dev/null 2>&1) ||
  fail "the signed and attached installer does not run"
"$tools/attach-config" "$installer" "$work/site.cfg" "$work/attached"
"$tools/sign-installer" "$work/attached" vendor@ryv.example "$work/attached-then-signed"
expect_verified "$work/attached-then-signed"
dump_section "$work/attached-then-signed" ryv >"$work/dumped"
cmp "$work/dumped" "$work/site.cfg" || fail "signing changed the attached configuration"
(cd "$work" && ./attached-then-signed --version >/dev/null 2>&1) ||
  fail "the attached and signed installer does not run"

# Refusals.
expect_refused "$work/signed" "$work/else.gpg" "not good for the keys"
expect_refused "$installer" "$work/vendor.gpg" "carries no signature"

dump_section "$work/signed" ryv_signature >"$work/section"
sed '/^=/!{/^[A-Za-z0-9+\/]\{20,\}$/{s/^\(.\)\(.\)/\2\1/}}' \
  "$work/section" >"$work/damaged-section"
cmp -s "$work/section" "$work/damaged-section" && fail "the signature was not damaged"
"$tools/ryv-pack" --attach-signature "$work/damaged-section" "$work/signed" "$work/damaged-signature"
expect_refused "$work/damaged-signature" "$work/vendor.gpg" "not good for the keys"

# A changed instruction: the first byte of the code section.
cp "$work/signed" "$work/changed-code"
text=$(objdump -h -w "$work/signed" | awk '$2 == ".text" { print $6 }')
patch "$work/changed-code" $((0x$text))
expect_refused "$work/changed-code" "$work/vendor.gpg" "the executable differs"

# A changed payload byte, in the middle of the archive.
cp "$work/signed" "$work/changed-payload"
set -- $(section_place "$work/signed" ryv_payload)
patch "$work/changed-payload" $(($1 + $2 / 2))
expect_refused "$work/changed-payload" "$work/vendor.gpg" "the payload differs"

# A changed package header: another build number of the same length.
cp "$work/signed" "$work/changed-header"
set -- $(section_place "$work/signed" ryv_header)
at=$(dump_section "$work/signed" ryv_header | grep -bo '^build-nr rev' | cut -d: -f1)
[ -n "$at" ] || fail "no build-nr in the package header"
patch "$work/changed-header" $(($1 + at + 12))
expect_refused "$work/changed-header" "$work/vendor.gpg" "the package header differs"


# Another installer's signature and statement.
"$tools/sign-installer" "$work/other" vendor@ryv.example "$work/other-signed"
dump_section "$work/other-signed" ryv_signature >"$work/other-section"
"$tools/ryv-pack" --attach-signature "$work/other-section" "$installer" "$work/foreign-signature"
expect_refused "$work/foreign-signature" "$work/vendor.gpg" "differs from the signed one"

# Misuse: no arguments, too many, a missing installer, an unknown key.
for call in "" "a b c d" "$work/missing vendor@ryv.example" "$installer nobody@ryv.example"; do
  status=0
  # shellcheck disable=SC2086 # the words of each call
  "$tools/sign-installer" $call "$work/misuse-out" >/dev/null 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "sign-installer $call succeeded"
  [ ! -e "$work/misuse-out" ] || fail "sign-installer $call wrote its output"
done
# An empty or past --expires is refused, nothing written; today's is signed.
yesterday=$(date -u -d yesterday +%Y-%m-%d)
for day in "" "$yesterday"; do
  status=0
  "$tools/sign-installer" --expires "$day" "$installer" vendor@ryv.example "$work/misuse-out" \
    >"$work/refused" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "sign-installer --expires '$day' ended with $status instead of 1"
  [ ! -e "$work/misuse-out" ] || fail "sign-installer --expires '$day' wrote its output"
done
grep -q "the day $yesterday is past" "$work/refused" || fail "a past day is not named: $(cat "$work/refused")"
"$tools/sign-installer" --expires "$(date -u +%Y-%m-%d)" "$installer" vendor@ryv.example \
  "$work/today" || fail "signing valid through today failed"
status=0
"$tools/verify-installer" "$installer" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "verify-installer with one argument ended with $status instead of 2"
echo "signing: ok"
