#!/bin/sh
# Checks that a payload archive depends only on the payload and catalogues:
# two installers built from the same payload in different build directories
# carry the same archive and digest, and packing a copy whose files have
# other times and modes (as another checkout gives them) on another number of
# cores yields the same bytes.
#   payload-reproducible.sh <installer> <archive> <twin-installer> <twin-archive>
#                           <payload-dir> <po-dir> <pack-payload>
. "$(dirname "$0")/common.sh"

[ $# -eq 7 ] || fail "usage: payload-reproducible.sh <installer> <archive> <twin-installer> <twin-archive> <payload-dir> <po-dir> <pack-payload>"
installer=$1
archive=$2
twin_installer=$3
twin_archive=$4
payload=$5
po_dir=$6
pack=$7

[ "$archive" != "$twin_archive" ] || fail "both installers name the same archive file"
cmp "$archive" "$twin_archive" || fail "the two builds' archives differ"
bytes_at "$installer" ryv_payload_digest 32 >"$work/digest"
bytes_at "$twin_installer" ryv_payload_digest 32 >"$work/twin.digest"
cmp "$work/digest" "$work/twin.digest" || fail "the two installers record different digests"

# Copies get the times of now and modes by a strict umask, and are
# compressed on one core.
umask 077
cp -R "$payload" "$work/payload"
cp -R "$po_dir" "$work/po"
find "$work/payload" "$work/po" -exec touch -d '2011-11-11 11:11:11' {} +
RYV_PACK_THREADS=1 "$pack" "$work/payload" "$work/po" "$work/packed"
cmp "$archive" "$work/packed/tarfile" || fail "packing a copy of the payload gives other bytes"
echo "reproducible: ok"
