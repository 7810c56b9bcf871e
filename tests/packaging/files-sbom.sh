#!/bin/sh
# Checks the SDK's files-sbom on payloads with awkward names: quotes and
# backslashes are written as JSON that ryv-pack takes, with the installer
# listing each name as the payload has it; a name with a line break or one
# that is no UTF-8 refuses the document, a payload directory named like an
# option is listed, and a refusal leaves nothing at the output's name.
#   files-sbom.sh <files-sbom> <ryv-pack> <runtime> <payload-dir>
. "$(dirname "$0")/common.sh"

[ $# -eq 4 ] || fail "usage: files-sbom.sh <files-sbom> <ryv-pack> <runtime> <payload-dir>"
files_sbom=$1
pack=$2
runtime=$3
payload=$4

cp -R "$payload" "$work/-payload"
printf 'odd\n' >"$work/-payload/ryvinst/product/a \"quoted\" \\ name"
(cd "$work" && "$files_sbom" -payload zdm '2.10 "beta"' sbom.json) ||
  fail "files-sbom refused names with quotes and backslashes"
"$pack" --product zdm --version 2.10 --build-label l --build-nr 1 --runtime "$runtime" \
  --sbom "$work/sbom.json" "$work/-payload" "$work/installer" >"$work/pack.out" 2>&1 ||
  fail "ryv-pack refused files-sbom's document: $(cat "$work/pack.out")"
"$work/installer" --info 2>/dev/null | grep -q "^Software bill of materials: CycloneDX 1.5, 6 components$" ||
  fail "the installer does not count the six files"
grep -qF '"name": "ryvinst/product/a \"quoted\" \\ name",' "$work/sbom.json" ||
  fail "the quoted name is not written as JSON"

# refused <what> <file name>: files-sbom ends with 1 and writes nothing.
refused() {
  mkdir "$work/refused"
  printf 'x\n' >"$work/refused/$2"
  status=0
  "$files_sbom" "$work/refused" zdm 1 "$work/refused.json" 2>"$work/refused.err" || status=$?
  [ "$status" -eq 1 ] || fail "files-sbom ended with $status for $1"
  [ ! -e "$work/refused.json" ] && [ ! -e "$work/refused.json.partial" ] ||
    fail "files-sbom left output for $1"
  rm -rf "$work/refused"
}
refused "a name with a line break" "two
lines"
grep -qF "the file name 'two\\nlines' holds a control character" "$work/refused.err" ||
  fail "the name with a line break is not named as it is: $(cat "$work/refused.err")"
refused "a name that is no UTF-8" "$(printf 'lat\351n')"
echo "files-sbom: ok"
