#!/bin/sh
# Checks the demo product's rewriting of its group in a global product
# configuration file, read back with libconfig: a missing file is created;
# the old group is replaced while other groups, settings and comments stay;
# values with quotes and backslashes read back unchanged; a file that is not
# libconfig text stays untouched and the rewrite fails.
#   global-cfg.sh <archive> <read-global-cfg>
. "$(dirname "$0")/common.sh"

[ $# -eq 2 ] || fail "usage: global-cfg.sh <archive> <read-global-cfg>"
archive=$1
reader=$2
tar xzf "$archive" -C "$work" ryvinst/install/update-global-cfg
update=$work/ryvinst/install/update-global-cfg

settings='root /opt/zdm
arch x86_64
version_nr 2.10
build_label release/zdm-210
group ryv'
expected_zdm='zdm.root=/opt/zdm
zdm.arch=x86_64
zdm.version_nr=2.10
zdm.build_label=release/zdm-210
zdm.group=ryv'

# Missing file.
cfg=$work/missing/ryv.info
mkdir "$work/missing"
echo "$settings" | "$update" "$cfg" zdm || fail "creating the file failed"
[ "$("$reader" "$cfg")" = "$expected_zdm" ] || fail "created file reads as: $("$reader" "$cfg")"
[ "$(stat -c %a "$cfg")" = 644 ] || fail "created file has mode $(stat -c %a "$cfg")"

# Existing file with other groups, comments and an old zdm group.
cfg=$work/ryv.info
cat >"$cfg" <<'EOF'
# products of this machine
lom = { root = "/opt/lom"; group = "ryv"; list = ( "a", { x = [1, 2]; } ); };
/* zdm = { root = "/in/a/comment"; }; */
zdm :
{
  root = "/old" "/path";  // two strings
  nested = { zdm = "x"; s = "}{\"" ; };
}
pir = { root = "/opt/pir"; n = 0x1F; f = 1.5e-3; b = true; };
dut = {root = "/opt/dut"}
EOF
chmod 640 "$cfg"
echo "$settings" | "$update" "$cfg" zdm || fail "replacing the group failed"
"$reader" "$cfg" >"$work/read" || fail "the rewritten file is no libconfig file: $(cat "$cfg")"
cat >"$work/expected" <<EOF
lom.root=/opt/lom
lom.group=ryv
lom.list
pir.root=/opt/pir
pir.n
pir.f
pir.b
dut.root=/opt/dut
$expected_zdm
EOF
diff "$work/expected" "$work/read" || fail "the rewritten file reads differently"
grep -qx '# products of this machine' "$cfg" || fail "a comment was lost"
grep -qF '/* zdm = { root = "/in/a/comment"; }; */' "$cfg" || fail "a comment was changed"
[ "$(stat -c %a "$cfg")" = 640 ] || fail "the file's mode changed to $(stat -c %a "$cfg")"

# Quotes and backslashes in values.
printf 'root /opt/a "b" \\c\n' | "$update" "$cfg" zdm || fail "rewriting with quotes failed"
"$reader" "$cfg" | grep -qxF 'zdm.root=/opt/a "b" \c' || fail "quoted value reads as: $("$reader" "$cfg")"

# Not libconfig text.
for broken in 'lom = { root = "/opt/lom; };' 'lom = { root = "/opt/lom"; ' '/* open comment' '= 1;'; do
  printf '%s\n' "$broken" >"$cfg"
  cp "$cfg" "$work/broken"
  if echo "$settings" | "$update" "$cfg" zdm 2>/dev/null; then fail "accepted: $broken"; fi
  cmp "$cfg" "$work/broken" || fail "changed a file it could not read: $broken"
done
leftovers=$(find "$work" -maxdepth 1 -name 'ryv.info.*')
[ -z "$leftovers" ] || fail "temporary files left behind: $leftovers"
echo "global configuration: ok"
