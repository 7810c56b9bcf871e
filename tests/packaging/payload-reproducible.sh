#!/bin/sh
# Checks that packing depends only on the payload, the catalogues and the
# build values: two installers packed from the same payload in different
# build directories are the same file, bill of materials included; packing a
# copy whose files have other times and modes (as another checkout gives
# them), with a bill of materials files-sbom makes of the copy, yields the
# same archive and installer;
# and a payload far larger than one compressed block packs to the same bytes
# on one, two and seven threads.
#   payload-reproducible.sh <installer> <archive> <twin-installer> <twin-archive>
#                           <payload-dir> <ryv-pack> <runtime> <files-sbom>
. "$(dirname "$0")/common.sh"

[ $# -eq 8 ] || fail "usage: payload-reproducible.sh <installer> <archive> <twin-installer> <twin-archive> <payload-dir> <ryv-pack> <runtime> <files-sbom>"
installer=$1
archive=$2
twin_installer=$3
twin_archive=$4
payload=$5
pack=$6
runtime=$7
files_sbom=$8

[ "$archive" != "$twin_archive" ] || fail "both installers name the same archive file"
cmp "$archive" "$twin_archive" || fail "the two builds' archives differ"
cmp "$installer" "$twin_installer" || fail "the two builds' installers differ"

# pack <payload> <threads> <output> [<ryv-pack option>...]
pack() {
  payload_dir=$1 threads=$2 output=$3
  shift 3
  RYV_PACK_THREADS=$threads "$pack" --product zdm --version 2.10 --build-label release/zdm-210 \
    --build-nr rev25694 --runtime "$runtime" "$@" "$payload_dir" "$output" ||
    fail "packing $payload_dir on $threads threads failed"
}

# Copies get the times of now and modes by a strict umask.
umask 077
cp -R "$payload" "$work/payload"
find "$work/payload" -exec touch -d '2011-11-11 11:11:11' {} +
"$files_sbom" "$work/payload" zdm 2.10 "$work/copy.sbom" || fail "listing the copy's files failed"
pack "$work/payload" 1 "$work/copy" --sbom "$work/copy.sbom"
dump_section "$work/copy" ryv_payload >"$work/copy.archive"
cmp "$archive" "$work/copy.archive" || fail "packing a copy of the payload gives another archive"
cmp "$installer" "$work/copy" || fail "packing a copy of the payload gives another installer"
dump_section "$installer" ryv_sbom | cmp - "$work/copy.sbom" ||
  fail "the installer's bill of materials is not the list of its payload's files"

# About 3 MB: text-like and incompressible data, so that the blocks differ
# and each needs the one before it as its dictionary.
mkdir -p "$work/payload/ryvinst/product/share"
i=0
while [ $i -lt 20000 ]; do
  echo "line $i of the generated text, $((i * 7919 % 10007)) and some words that repeat"
  i=$((i + 1))
done >"$work/payload/ryvinst/product/share/text"
head -c 1500000 /dev/urandom >"$work/payload/ryvinst/product/share/random"
for threads in 1 2 7; do
  pack "$work/payload" $threads "$work/large.$threads"
done
[ "$(dump_section "$work/large.1" ryv_payload | wc -c)" -gt 1000000 ] ||
  fail "the large payload packed to less than 1 MB"
cmp "$work/large.1" "$work/large.2" || fail "one and two threads pack different installers"
cmp "$work/large.1" "$work/large.7" || fail "one and seven threads pack different installers"
dump_section "$work/large.7" ryv_payload | gzip -dc | tar -tf - >"$work/large.listed" ||
  fail "the large payload does not unpack"
grep -qx ryvinst/product/share/random "$work/large.listed" || fail "the large payload lacks its data"
echo "reproducible: ok"
