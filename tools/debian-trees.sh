# Clean Debian trees for release builds and release checks (sourced by
# tools/release-build and tools/release-check; bash, as root).
# Each suite's minimal tree is made once with debootstrap and kept in
# $RYV_RELEASE_CACHE (default /var/tmp/ryv-release) as <suite>-base; work is
# done in copies of it. A tree in use has the host's /proc, /sys and /dev
# bound into it, as a real server has them.

cache=${RYV_RELEASE_CACHE:-/var/tmp/ryv-release}
trees_in_use=()

die() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# The host's Debian mirror, so that the trees come from where its packages do.
debian_mirror() {
  local mirror
  mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  echo "${mirror:-http://deb.debian.org/debian}"
}

# base_tree <suite> [<packages>]: prints the cached minimal tree of <suite>,
# with the comma-separated <packages> besides, making it first.
base_tree() {
  local suite=$1 packages=${2:-} base=$cache/$1-base include=()
  if [ -n "$packages" ]; then
    base=$cache/$1-${packages//,/-}-base
    include=(--include="$packages")
  fi
  if [ ! -f "$base/.complete" ]; then
    command -v debootstrap >/dev/null || {
      echo "installing debootstrap" >&2
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
    }
    mkdir -p "$cache"
    remove_tree "$base"
    echo "making a minimal Debian $suite tree in $base (once)" >&2
    debootstrap --variant=minbase "${include[@]}" "$suite" "$base" "$(debian_mirror)" \
      >"$base.debootstrap.log" 2>&1 || die "debootstrap of $suite failed; see $base.debootstrap.log"
    touch "$base/.complete"
  fi
  echo "$base"
}

# fresh_tree <suite> <name> [<packages>]: prints $cache/<name>, a new copy of
# the suite's base tree (with <packages>).
fresh_tree() {
  local base tree=$cache/$2
  base=$(base_tree "$1" "${3:-}")
  remove_tree "$tree"
  cp -a "$base" "$tree"
  echo "$tree"
}

# remove_tree <tree>: removes a tree, never through a mount still bound into it.
remove_tree() {
  [ -e "$1" ] || return 0
  release_tree "$1"
  if grep -q " $1/" /proc/mounts; then die "$1 still has mounts; not removing it"; fi
  rm -rf --one-file-system "$1"
}

# enter_tree <tree>: binds /proc, /sys and /dev into the tree until release_tree or exit.
enter_tree() {
  local d
  release_tree "$1"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  for d in proc sys dev dev/pts; do mount --bind "/$d" "$1/$d"; done
  trees_in_use+=("$1")
}

release_tree() {
  local d
  for d in isal-cache tmp dev/pts dev sys proc; do
    if mountpoint -q "$1/$d"; then umount -l "$1/$d"; fi
  done
}

release_all_trees() {
  local tree
  for tree in "${trees_in_use[@]}"; do release_tree "$tree"; done
}
trap release_all_trees EXIT

# in_tree <tree> <command>...: runs a command as root inside the tree with a plain environment.
in_tree() {
  local tree=$1
  shift
  chroot "$tree" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
