#!/bin/sh
# Checks that installers need no shared library but glibc's own: each NEEDED
# entry of their dynamic sections is one of libc, libm, libpthread, libdl,
# librt and the loader, and libc is among them (a static glibc could not
# resolve users and groups through NSS).
#   dynamic-needs.sh <installer>...
. "$(dirname "$0")/common.sh"

[ $# -ge 1 ] || fail "usage: dynamic-needs.sh <installer>..."
for installer in "$@"; do
  readelf -d "$installer" >"$work/dynamic" || fail "readelf cannot read $installer"
  sed -n 's/.*(NEEDED).*Shared library: \[\(.*\)\]$/\1/p' "$work/dynamic" >"$work/needed"
  grep -qx 'libc\.so\.6' "$work/needed" || fail "$installer does not need libc.so.6: $(cat "$work/dynamic")"
  others=$(grep -vxE 'lib(c|m|pthread|dl|rt)\.so\.[0-9]+|ld-linux-x86-64\.so\.2' "$work/needed" || true)
  [ -z "$others" ] || fail "$installer needs shared libraries beyond glibc: $(echo $others)"
done
