#!/usr/bin/env bash
# Checks the role deploy/ansible/roles/ryv_installer with ansible-playbook
# against hosts that are clean Debian 12 trees, reached through the
# community.general.chroot connection. One tree (minbase with python3 and
# sudo) is made once with debootstrap and cached; each host is a copy with
# the machine's /proc and /dev bound in, all inside a mount namespace of
# this test's own, so the machine's own /opt and /etc stay untouched.
#   role.sh <source-dir> <demo-installer> <failing-installer> <sdk-bin-dir>
# Cases: the first run installs on two hosts (changed, files and record in
# each tree); the second changes nothing; check mode on a fresh host
# reports a change and installs nothing; a host whose installer's routine
# fails fails with the routine's message while the other host succeeds.
set -euo pipefail
export LC_ALL=C.UTF-8

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "SKIP: $*"
  exit 77
}

[ $# -eq 4 ] || fail "usage: role.sh <source-dir> <demo-installer> <failing-installer> <sdk-bin-dir>"
source_dir=$1
demo=$(realpath "$2")
failing=$(realpath "$3")
sdk_bin=$4

[ "$(id -u)" -eq 0 ] || skip "needs root (chroot and mounts)"
command -v ansible-playbook >/dev/null || skip "ansible-playbook is missing (./dev deps installs it)"
if [ -z "${RYV_ROLE_TEST_NAMESPACE:-}" ]; then
  unshare -m --propagation private true 2>/dev/null || skip "no private mount namespace here"
  exec unshare -m --propagation private env RYV_ROLE_TEST_NAMESPACE=1 "$0" "$@"
fi

. "$source_dir/tools/debian-trees.sh"
base=$(base_tree bookworm python3,sudo)

work=$(mktemp -d /var/tmp/ryv-role-test.XXXXXX)
cleanup() {
  release_all_trees
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# host <name>: a fresh copy of the base tree, entered.
host() {
  cp -a "$base" "$work/$1"
  enter_tree "$work/$1"
}
for name in alpha beta gamma delta; do host "$name"; done

cat >"$work/playbook.yml" <<EOF
- hosts: all
  gather_facts: false
  roles:
    - ryv_installer
EOF
# inventory <host>=<installer>[=<keyring>]...
inventory() {
  {
    echo "all:"
    echo "  vars:"
    echo "    ansible_connection: community.general.chroot"
    echo "    ansible_python_interpreter: /usr/bin/python3"
    echo "  hosts:"
    local pair
    for pair in "$@"; do
      echo "    ${pair%%=*}:"
      echo "      ansible_host: $work/${pair%%=*}"
      local rest=${pair#*=}
      echo "      ryv_installer_src: ${rest%%=*}"
      [ "$rest" = "${rest#*=}" ] || echo "      ryv_keyring: ${rest#*=}"
    done
  } >"$work/inventory.yml"
}

export ANSIBLE_ROLES_PATH="$source_dir/deploy/ansible/roles"
export ANSIBLE_LOCAL_TEMP="$work/ansible-local"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_HOST_KEY_CHECKING=0
export ANSIBLE_COLLECTIONS_PATH=/usr/share/ansible/collections:/usr/lib/python3/dist-packages/ansible_collections

# play <log> [ansible-playbook options]: runs the playbook; its exit code is
# kept in $played.
play() {
  local log=$1
  shift
  played=0
  ansible-playbook -i "$work/inventory.yml" "$@" "$work/playbook.yml" >"$work/$log" 2>&1 || played=$?
}
# recap <log> <host>: the host's line of the play recap.
recap() {
  grep -E "^$2 +: " "$work/$1" || fail "no recap of $2 in $1: $(cat "$work/$1")"
}
expect_recap() {
  local line
  line=$(recap "$1" "$2")
  case $line in
    *" changed=$3 "*" failed=$4 "*) ;;
    *) fail "$1: $2 expected changed=$3 failed=$4: $line" ;;
  esac
}
installed() {
  [ -x "$work/$1/opt/zdm/bin/zdm-sentinel" ] && grep -q '^zdm' "$work/$1/etc/ryv.info"
}
no_copy_left() {
  if ls -d "$work/$1"/tmp/ryv_installer.* >/dev/null 2>&1; then fail "$1 keeps the role's copy"; fi
}

# alpha gets a signed copy and the vendor's keyring, made with a throwaway
# key in a private gpg home.
export GNUPGHOME=$work/gnupg
mkdir -m 700 "$GNUPGHOME"
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; cleanup' EXIT
gpg --batch --quiet --passphrase '' --quick-generate-key "RYV Vendor <vendor@ryv.example>" \
  ed25519 sign never 2>/dev/null || fail "gpg could not make a key"
gpg --batch --export vendor@ryv.example >"$work/vendor.gpg"
"$sdk_bin/sign-installer" "$demo" vendor@ryv.example "$work/demo-signed"

inventory alpha="$work/demo-signed=$work/vendor.gpg" beta="$demo"
play first.log
[ "$played" -eq 0 ] || fail "the first run failed: $(cat "$work/first.log")"
for name in alpha beta; do
  expect_recap first.log "$name" 1 0
  installed "$name" || fail "the product is not installed in $name"
  no_copy_left "$name"
done
grep -q "TASK \[ryv_installer : Check the installer's signature without running it\]" \
  "$work/first.log" || fail "the signature was not checked: $(cat "$work/first.log")"
grep -q "^ok: \[alpha\]" <(sed -n "/Check the installer's signature/,/^TASK/p" "$work/first.log") ||
  fail "alpha's signature check did not pass: $(cat "$work/first.log")"

play second.log
[ "$played" -eq 0 ] || fail "the second run failed: $(cat "$work/second.log")"
for name in alpha beta; do expect_recap second.log "$name" 0 0; done

inventory gamma="$demo"
play check.log --check
[ "$played" -eq 0 ] || fail "the check-mode run failed: $(cat "$work/check.log")"
expect_recap check.log gamma 1 0
if installed gamma || [ -e "$work/gamma/opt/zdm" ]; then fail "check mode installed on gamma"; fi
no_copy_left gamma

inventory gamma="$demo" delta="$failing"
play failing.log
[ "$played" -ne 0 ] || fail "a failing routine did not fail the run"
expect_recap failing.log gamma 1 0
expect_recap failing.log delta 0 1
grep -q "coreinstall: this routine fails on purpose" "$work/failing.log" ||
  fail "the failure does not carry the routine's message: $(cat "$work/failing.log")"
installed gamma || fail "gamma was not installed beside the failing host"
no_copy_left delta
echo "ansible role: ok"
