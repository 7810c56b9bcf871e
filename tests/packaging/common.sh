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

. "$(dirname "$0")/../../tools/elf-symbols.sh"

hex() {
  od -An -v -tx1 | tr -d ' \n'
}
