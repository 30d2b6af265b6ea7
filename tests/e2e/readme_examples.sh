#!/usr/bin/env bash
# Runs the README's examples as they are written, as a fresh account would: in an empty home of
# its own with nothing prepared, on throw-away machine directories, the built programs on PATH;
# and checks what they print. A key an example reads from the terminal is given on its input.
# usage: readme_examples.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
bin=$1/bin
src=$2
export PATH="$bin:$PATH"
export LC_ALL=C
unset DISPLAY WAYLAND_DISPLAY
umask 022
work=$(mktemp -d)
export HOME=$work/home TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR"
failed=0
cleanup() {
  for m in "$work"/*/ "$TMPDIR"/*/machine/; do
    ZENTREL_MACHINE=$m "$bin/zentrel-cli" exit >/dev/null 2>&1 || true
    ZENTREL_MACHINE=$m "$bin/zentrel-sim" ctl stop >/dev/null 2>&1 || true
  done
  jobs -p | xargs -r kill 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# The indented block that follows the first line holding MARKER.
block() {
  awk -v marker="$1" '
    !found && index($0, marker) { found = 1; next }
    found && /^    / { started = 1; print substr($0, 5); next }
    found && started && !/^$/ { exit }
  ' "$src/README.md"
}

# Runs a block in a fresh shell in the account's home; its output goes to $work/NAME.out, its
# input (what the user would type) is $3.
run_block() {
  local name=$1 text=$2 input=${3:-}
  [ -n "$text" ] || { fail "$name: no such example in README.md"; return; }
  (cd "$HOME" && bash -e -c "$text" <<<"$input") >"$work/$name.out" 2>&1 ||
    fail "$name: exit $? ($(tail -3 "$work/$name.out"))"
}

# zentrel-oid: its own machine, the open network joined by hand.
run_block oid "$(block "For example, join the open network")"
grep -q '^MAC 02-5A-00-00-01-01$' "$work/oid.out" || fail "oid: no association in $(cat "$work/oid.out" | tail -5)"
grep -q 'OID_802_11_BSSID_LIST .*accepted' "$work/oid.out" || fail "oid: no BSSID list"
for m in "$TMPDIR"/*/machine; do [ ! -S "$m/run/sim.sock" ] || fail "oid: the simulator still serves"; done

# Seeding a profile, up to the start of the utility.
export ZENTREL_MACHINE=$work/seed
seed=$(block "To join the default world's WPA2-PSK network" | grep -v '^scripts/run')
run_block seed "$seed"
K='HKLM\System\CurrentControlSet\Control\Class\{4D36E972-E325-11CE-BFC1-08002BE10318}\0007'
[ "$(zentrel-reg get "$K" WPAPSK 2>&1)" = zentrel-wpa2-psk ] || fail "seed: the pass-phrase is not stored"
[ "$(zentrel-reg get "$K" AuthenType 2>&1)" = 7 ] || fail "seed: AuthenType is not stored"

# zentrel-cert on a machine as a template makes it.
export ZENTREL_MACHINE=$work/cert
zentrel-sim init >/dev/null 2>&1 || fail "cert: zentrel-sim init"
run_block cert "$(block "For example, the default machine's stores")"
grep -q '"friendlyName": "Alice (Corp Wi-Fi)"' "$work/cert.out" || fail "cert: Alice's bundle is not listed"
grep -q '^imported c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae into MY$' "$work/cert.out" || fail "cert: no import"
grep -q '^deleted c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae from MY$' "$work/cert.out" || fail "cert: no deletion"

# The examples that talk to a running agent: the simulator as a login starts it, the agent
# offscreen in the tray.
export ZENTREL_MACHINE=$work/agent
zentrel-sim start >/dev/null 2>&1 || fail "agent: zentrel-sim start"
QT_QPA_PLATFORM=offscreen zentrel-wcu -S >"$work/agent.log" 2>&1 &
for _ in $(seq 100); do zentrel-cli status >/dev/null 2>&1 && break; sleep 0.1; done
zentrel-cli status >/dev/null 2>&1 || fail "agent: it does not answer ($(tail -3 "$work/agent.log"))"

run_block profile "$(block "On the command line, through the running agent")"
grep -q '"name": *"HOME"' "$work/profile.out" || fail "profile: list lacks HOME ($(head -5 "$work/profile.out"))"
grep -q 'WPAPSK' "$HOME/home.reg" && fail "profile: the export holds the key"

# Joining from the command line, each line with what the user types for it.
while IFS= read -r line; do
  case $line in
  *--psk\ -*) input=zentrel-wpa2-psk ;;
  *--wep-key\ -*) input=0123456789 ;;
  *) input= ;;
  esac
  run_block join "$line" "$input"
done < <(block "The same from the command line; a key comes from")
for _ in $(seq 100); do zentrel-cli status | grep -q '"ssid":"Zentrel-Hidden"' && break; sleep 0.1; done
zentrel-cli status | grep -q '"ssid":"Zentrel-Hidden"' || fail "join: not on Zentrel-Hidden: $(zentrel-cli status)"

# The link over time, on the good link just joined; watch runs until Ctrl-C (SIGINT) ends it.
history=$(block '`ZENTREL_HISTORY=0` in the agent')
[ -n "$history" ] || fail "report: no such example in README.md"
while IFS= read -r line; do
  case $line in
  *zentrel-cli\ watch*)
    (cd "$HOME" && timeout -s INT 3 bash -c "$line" </dev/null) >"$work/watch.out" 2>&1
    [ $? = 124 ] || fail "watch: ended before Ctrl-C ($(tail -3 "$work/watch.out"))"
    grep -q 'Zentrel link monitor' "$work/watch.out" || fail "watch: no view ($(tail -3 "$work/watch.out"))"
    [[ $(tail -c 8 "$work/watch.out") == *$'\e[?1049l' ]] || fail "watch: the terminal is not left as it was"
    ;;
  *diagnose\ --json*)
    run_block diagnose-json "$line"
    grep -q '"ok":true' "$work/diagnose-json.out" || fail "diagnose --json: $(cat "$work/diagnose-json.out")"
    ;;
  *diagnose*)
    run_block diagnose "$line"
    grep -qx 'The link to Zentrel-Hidden is good.' "$work/diagnose.out" || fail "diagnose: $(cat "$work/diagnose.out")"
    ;;
  *) run_block report "$line" ;;
  esac
done <<<"$history"
page=$HOME/zentrel-report.html
grep -qs '^<!DOCTYPE html>' "$page" || fail "report: no HTML page in $page"
grep -qs '<svg' "$page" || fail "report: no chart"
grep -qs 'Zentrel-Hidden' "$page" || fail "report: no session on Zentrel-Hidden"
grep -qsiE '<script|(src|href)=.?(https?:)?//' "$page" && fail "report: the page is not self-contained"

# The profile editor driven without a display.
run_block ui "$(block "The same without a display, with")" zentrel-wpa2-psk
zentrel-cli profile list | grep -q '"name": *"PROF1"' || fail "ui: the editor stored no PROF1: $(tail -3 "$work/ui.out")"
# The one-time-password prompt of a PEAP token-card profile, answered as the README shows.
cat >"$work/otp.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4D36E972-E325-11CE-BFC1-08002BE10318}\0007\Profile\Station\OTP]
"SSID"="Zentrel-Corp-WPA"
"NetworkType"="1"
"AuthenType"="3"
"Encryption"="4"
"AuthenProtocol"="0"
"TunnelProtocol"="6"
"ID"="anonymous"
"TunnelID"="alice"
"PasswordMode"="0"
"UseServerCert"="1"
"ServerCertLen"="20"
"ServerCertData"="7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb"
"ServerName"="radius.corp.example"
REG
zentrel-cli profile import "$work/otp.reg" >/dev/null || fail "otp: profile import"
zentrel-cli profile activate OTP >/dev/null || fail "otp: activate"
for _ in $(seq 100); do zentrel-cli ui tree --window 236 >/dev/null 2>&1 && break; sleep 0.1; done
run_block otp "$(block "Answering the")" 123456
grep -q 'One Time Password' "$work/otp.out" || fail "otp: the prompt was not there: $(tail -3 "$work/otp.out")"
zentrel-cli exit >/dev/null 2>&1 || true

# What the machine directory section promises of a fresh machine.
for m in "$work/seed" "$work/cert"; do
  bad=$(find "$m" -perm /077)
  [ -z "$bad" ] || fail "a fresh machine has files open to others: $bad"
done

exit $failed
