#!/bin/sh
# Runs the demo product's installation routine from an unpacked copy of the
# payload, as the installer does (as root, in the payload's top directory,
# with ryv.info beside the routine), and installs below a private directory.
#   demo-routine.sh <case> <archive>
# Cases: install, check, backup, nobackup, misuse, questions, foreign, cleanup,
# interrupt. Every case also
# checks that the routine leaves its own unpacked tree and /etc/ryv.info as
# they were.
. "$(dirname "$0")/common.sh"

[ $# -eq 2 ] || fail "usage: demo-routine.sh <case> <archive>"
case_name=$1
archive=$2
[ "$(id -u)" -eq 0 ] || skip "the installation routine runs as root"

# Others may read the tree, for the unprivileged run of the check.
chmod 755 "$work"
mkdir "$work/payload"
tar xzf "$archive" -C "$work/payload"
data=$work/payload/ryvinst
routine=$data/install/coreinstall
printf '\narch x86_64\nbuild_label release/zdm-210\nbuild_nr rev25694\nbuild_type release-speed\nlib_type shared\nos linux\nproduct zdm\nversion_nr 2.10\n' \
  >"$data/install/ryv.info"
target=$work/opt/zdm

snapshot() {
  (cd "$data" && find . -exec stat -c '%n %s %a %Y' {} + | sort)
  if [ -e /etc/ryv.info ]; then sha256sum /etc/ryv.info; else echo "no /etc/ryv.info"; fi
}
snapshot >"$work/before"

# run <expected exit code> <switches...>: runs the routine with an empty
# standard input; its output is in $work/out and $work/err.
run() {
  expected=$1
  shift
  status=0
  (cd "$data" && "$routine" "$@") </dev/null >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq "$expected" ] ||
    fail "coreinstall $* ended with $status, expected $expected: $(cat "$work/out" "$work/err")"
}

expect_installed() {
  for file in bin/zdm-sentinel etc/zdm.conf etc/zdm-release; do
    [ -f "$1/$file" ] || fail "$1/$file is missing"
  done
  [ "$("$1/bin/zdm-sentinel")" = "RYV Trusted Zone Probe Server 2.10" ] ||
    fail "the sentinel in $1 does not name the product and version"
  leftovers=$(find "$(dirname "$1")" -maxdepth 1 -name "$(basename "$1").new.*")
  [ -z "$leftovers" ] || fail "left behind: $leftovers"
}

backups() {
  find "$work/opt" -maxdepth 1 -name 'zdm.backup-*.tar'
}

case $case_name in
  install)
    account=${RYV_TEST_ACCOUNT:-ryvtest}
    id -u "$account" >/dev/null 2>&1 || fail "the test account $account does not exist"
    account_group=$(id -gn "$account")
    run 0 --batch --dir "$target" --user "$account" --group "$account_group"
    expect_installed "$target"
    owners=$(find "$target" ! -user "$account" -o ! -group "$account_group")
    [ -z "$owners" ] || fail "not owned by $account:$account_group: $owners"
    [ -z "$(backups)" ] || fail "a first installation made a backup"
    grep -q "Installing RYV Trusted Zone Probe Server 2.10 into '$target'" "$work/out" ||
      fail "the routine does not say what it installs where"
    ;;
  check)
    run 0 --check-compatible --batch --dir "$target"
    grep -q "All checks passed" "$work/out" || fail "no positive check result: $(cat "$work/out")"
    [ ! -e "$work/opt" ] || fail "the check installed something"
    status=0
    (cd "$data" && runuser -u "${RYV_TEST_ACCOUNT:-ryvtest}" -- "$routine" --check-compatible \
      --dir "$target") </dev/null >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "an unprivileged check ended with $status: $(cat "$work/out")"
    grep -q "Checking root rights... FAILED" "$work/out" || fail "no failed root check: $(cat "$work/out")"
    [ ! -e "$work/opt" ] || fail "the check installed something"
    ;;
  backup | nobackup)
    run 0 --batch --dir "$target"
    echo "added later" >"$target/etc/local.conf"
    if [ "$case_name" = backup ]; then
      # Links planted at the names a dated archive would take in the next
      # seconds are never written through.
      now=$(date +%s)
      for second in 0 1 2 3; do
        ln -s "$work/victim" "$target.backup-$(date -d "@$((now + second))" +%Y%m%d-%H%M%S).tar"
      done
      run 0 --batch --dir "$target"
      [ ! -e "$work/victim" ] || fail "the backup was written through a planted link"
      find "$work/opt" -maxdepth 1 -type l -name 'zdm.backup-*' -delete
      [ "$(backups | wc -l)" -eq 1 ] || fail "expected one backup archive: $(backups)"
      tar tf "$(backups)" >"$work/members"
      grep -qx "${target#/}/bin/zdm-sentinel" "$work/members" ||
        fail "the backup lacks the sentinel under its absolute path"
      grep -qx "${target#/}/etc/local.conf" "$work/members" || fail "the backup lacks the added file"
      [ "$(stat -c %a "$(backups)")" = 600 ] || fail "the backup can be read by others"
    else
      run 0 --batch --nobackup --dir "$target"
      [ -z "$(backups)" ] || fail "--nobackup made a backup: $(backups)"
    fi
    expect_installed "$target"
    [ ! -e "$target/etc/local.conf" ] || fail "the old installation's file survived"
    ;;
  misuse)
    for switches in "--bogus" "--batch --dir" "--batch --dir relative/zdm" "--batch --dir /opt/../etc"; do
      # One case's switches, split at blanks.
      run 1 $switches
      [ -s "$work/err" ] || fail "coreinstall $switches failed without a message"
    done
    run 1 --bogus --batch --dir "$target"
    grep -q "unknown switch '--bogus'" "$work/err" || fail "no message naming the unknown switch"
    [ ! -e "$work/opt" ] || fail "a rejected call installed something"
    ;;
  questions)
    # Empty answers take the defaults; an answer replaces the directory; a
    # declined confirmation, or the end of input there, aborts with code 3.
    status=0
    (cd "$data" && "$routine" --dir "$target") </dev/null >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 3 ] || fail "the routine with no input ended with $status: $(cat "$work/out")"
    grep -q "The installation was declined." "$work/out" || fail "no input was not taken as no"
    [ ! -e "$target" ] || fail "the routine with no input installed something"
    printf '\n\n' | (cd "$data" && "$routine" --dir "$target") >"$work/out" 2>&1 ||
      fail "the routine with empty answers failed: $(cat "$work/out")"
    grep -q "Installation directory \[$target\]: " "$work/out" || fail "no question with the default"
    expect_installed "$target"
    printf '%s\n\n' "$work/other/" | (cd "$data" && "$routine" --dir "$target") >"$work/out" 2>&1 ||
      fail "the routine with a directory answer failed: $(cat "$work/out")"
    expect_installed "$work/other"
    # The installer's temporary data (the directory above the unpacked
    # payload) is no place to install into, nor is anything around it.
    printf '%s\n%s\n\n\n' "$data/inside" "$work" | (cd "$data" && "$routine" --dir "$target") \
      >"$work/out" 2>&1 || fail "the routine refusing the temporary data failed: $(cat "$work/out")"
    [ "$(grep -c "in the installer's temporary data in '$work/payload'" "$work/out")" -eq 2 ] ||
      fail "the temporary data was not refused twice: $(cat "$work/out")"
    [ ! -e "$data/inside" ] || fail "installed into the temporary data"
    expect_installed "$target"
    status=0
    printf '%s\nn\n' "$work/declined" | (cd "$data" && "$routine") >"$work/out" 2>&1 || status=$?
    [ "$status" -eq 3 ] || fail "declining ended with $status: $(cat "$work/out")"
    [ ! -e "$work/declined" ] || fail "a declined installation installed something"
    ;;
  foreign)
    # A directory that holds no installation is refused and left as it is;
    # so is one named through the temporary data.
    mkdir -m 700 -p "$work/opt/keys"
    echo secret >"$work/opt/keys/id_rsa"
    before=$(stat -c '%a %s' "$work/opt/keys" "$work/opt/keys/id_rsa")
    run 1 --batch --dir "$work/opt/keys"
    grep -q "holds no installation of RYV Trusted Zone Probe Server" "$work/err" ||
      fail "no reason for refusing the directory: $(cat "$work/err")"
    [ "$(stat -c '%a %s' "$work/opt/keys" "$work/opt/keys/id_rsa")" = "$before" ] ||
      fail "the refused directory was changed"
    [ -z "$(find "$work/opt" -name '*.backup-*' -o -name '*.new.*')" ] || fail "left behind: $(ls -a "$work/opt")"
    run 1 --batch --dir "$data/zdm"
    grep -q "lies in the installer's temporary data" "$work/err" || fail "the temporary data was not refused"
    ;;
  cleanup)
    # Directories made on the way to a directory that cannot be installed
    # into (its path is longer than the system allows) are removed.
    long=$(printf '%0250d' 0 | tr 0 d)
    deep=$work/new
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17; do deep=$deep/$long; done
    run 1 --batch --dir "$deep/zdm"
    [ ! -e "$work/new" ] || fail "the directories made on the way stayed"
    ;;
  interrupt)
    # A second signal that comes while the clean-up of a first one runs
    # does not start it again: the routine says it was interrupted once.
    # A copy that waits (its process id in "copying") and a removal that
    # takes a moment ("removing" while it runs).
    mkdir "$work/bin"
    printf '#!/bin/sh\necho $$ >"%s/pid"\nmv "%s/pid" "%s/copying"\nexec sleep 10\n' \
      "$work" "$work" "$work" >"$work/bin/cp"
    printf '#!/bin/sh\ntouch "%s/removing"\nsleep 1\nexec /bin/rm "$@"\n' "$work" >"$work/bin/rm"
    chmod 755 "$work/bin/cp" "$work/bin/rm"
    (cd "$data" && PATH=$work/bin:$PATH exec "$routine" --batch --dir "$target") \
      </dev/null >"$work/out" 2>&1 &
    routine_pid=$!
    wait_for() { n=0; while [ ! -e "$1" ] && [ $n -lt 300 ]; do sleep 0.05; n=$((n + 1)); done; }
    wait_for "$work/copying"
    kill -TERM "$routine_pid" "$(cat "$work/copying")"
    wait_for "$work/removing"
    # Not SIGINT: a job started with "&" ignores it.
    kill -HUP "$routine_pid"
    status=0
    wait "$routine_pid" || status=$?
    [ "$status" -eq 3 ] || fail "the interrupted routine ended with $status: $(cat "$work/out")"
    [ "$(grep -c "The installation was interrupted." "$work/out")" -eq 1 ] ||
      fail "not said once: $(cat "$work/out")"
    [ ! -e "$work/opt" ] || fail "the interrupted installation left $(ls -a "$work/opt")"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac

snapshot >"$work/after"
diff "$work/before" "$work/after" || fail "the routine changed its own tree or /etc/ryv.info"
echo "$case_name: ok"
