#!/usr/bin/env bash
# The programs installed under a prefix of their own (as the package installs them under /usr)
# find their data there, not in the tree they were built from; and the simulator starts as a
# login starts it: a first start makes the machine, a second finds it served.
# Usage: installed_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
export ZENTREL_MACHINE=$scratch/home/state/zentrel/machine
stop() {
  [ -x "$scratch/prefix/bin/zentrel-sim" ] && "$scratch/prefix/bin/zentrel-sim" ctl stop >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap stop EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "install"; }
sim=$scratch/prefix/bin/zentrel-sim
data=$scratch/prefix/share/zentrel
[ -f "$data/templates/xp-admin.json" ] || fail "no templates in $data"
[ -f "$data/templates/certs/alice.p12" ] || fail "no certificates in $data"
# A template only the installed data has is listed and made: the data is read where installed.
sed 's/"description": "[^"]*"/"description": "installed here"/' "$data/templates/xp-admin.json" >"$data/templates/site.json"
# Each output is taken whole before grep -q reads it: grep leaves at its first match, and a
# program still writing then dies of SIGPIPE, which pipefail reports as a failure.
out=$("$sim" templates) || fail "templates"
grep -qx $'site\tinstalled here' <<<"$out" || fail "templates does not list the installed data: $out"
out=$("$sim" worlds) || fail "worlds"
grep -qx 'default (default)' <<<"$out" || fail "worlds: $out"

# A first login: no machine yet. start makes it and serves it; init --if-missing then does nothing.
"$sim" start >"$scratch/start.out" 2>&1 || fail "start: $(cat "$scratch/start.out")"
grep -q "made from template xp-admin" "$scratch/start.out" || fail "start did not make the machine: $(cat "$scratch/start.out")"
# Into a file: grep -q may leave before ctl's second write, and the SIGPIPE would fail the pipe.
"$sim" ctl status >"$scratch/status" || fail "the started simulator does not answer"
grep -q '"name": "qb50-0"' "$scratch/status" || fail "the started simulator has no adapter qb50-0: $(cat "$scratch/status")"
[ "$(stat -c %a "$ZENTREL_MACHINE/log/serve.log")" = 600 ] || fail "serve.log is open to others"
out=$("$sim" start) || fail "a second start"
grep -q "is served already" <<<"$out" || fail "a second start does not find it served: $out"
"$sim" init --if-missing || fail "init --if-missing on a machine that exists"
"$sim" init >/dev/null 2>&1 && fail "init without --if-missing replaced a machine"
"$sim" init --if-missing --force >/dev/null 2>&1 && fail "--if-missing and --force together"
# Alice's bundle from the installed certificates, as the README's example imports it.
out=$(echo test | "$scratch/prefix/bin/zentrel-cert" import "$data/templates/certs/alice.p12" --friendly-name "Alice (laptop)") ||
  fail "the installed bundle does not import"
grep -qx 'imported c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae into MY' <<<"$out" || fail "the installed bundle imports as: $out"
"$sim" ctl stop >/dev/null
echo "installed ok"
