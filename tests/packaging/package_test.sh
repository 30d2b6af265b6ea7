#!/usr/bin/env bash
# Builds the Debian package into a scratch directory and checks it as a distribution would:
# its file list, the dependencies found from the linked libraries, lintian, the desktop and
# autostart entries and the simulator's user unit, manual pages that say what every command's
# --help says, and completion that offers each program's own words.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
source "$(dirname "$0")/package_lib.sh"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/files"
programs="zentrel-wcu zentrel-cli zentrel-reg zentrel-oid zentrel-sim"
[ -x "$build/bin/zentrel-cert" ] && programs="$programs zentrel-cert"
expected=(/usr/share/applications/zentrel-wcu.desktop /etc/xdg/autostart/zentrel-wcu.desktop
  /usr/share/icons/hicolor/scalable/apps/zentrel-wcu.svg /usr/share/icons/hicolor/48x48/apps/zentrel-wcu.png
  /usr/share/icons/hicolor/256x256/apps/zentrel-wcu.png /usr/share/icons/hicolor/22x22/status/zentrel-tray-good.png
  /usr/share/icons/hicolor/scalable/status/zentrel-tray-wep-error.svg /usr/share/doc/zentrel-wcu/copyright
  /usr/share/doc/zentrel-wcu/changelog.Debian.gz /etc/xdg/autostart/zentrel-sim.desktop
  /usr/lib/systemd/user/zentrel-sim.service /usr/share/zentrel/templates/xp-admin.json
  /usr/share/zentrel/templates/certs/alice.p12 /usr/share/zentrel/templates/certs/server.key
  /usr/share/zentrel/worlds/default.json)
for p in $programs; do
  expected+=("/usr/bin/$p" "/usr/share/man/man1/$p.1.gz")
  [ "$p" = zentrel-wcu ] || expected+=("/usr/share/bash-completion/completions/$p")
done
for f in "${expected[@]}"; do grep -qxF "$f" "$scratch/files" || fail "the package lacks $f"; done
grep -v '^/usr/lib/$\|^/usr/lib/systemd/' "$scratch/files" | grep -q '^/usr/lib\|^/opt\|^/usr/local' &&
  fail "files outside the expected places"
grep -q 'README' "$scratch/files" && fail "the data directory holds the source tree's READMEs"
# Every template of the source tree is installed, and nothing names the building machine's paths.
for t in "$src"/sim/templates/*.json; do
  grep -qxF "/usr/share/zentrel/templates/$(basename "$t")" "$scratch/files" || fail "the package lacks template $t"
done
mkdir "$scratch/root"
dpkg-deb -x "$deb" "$scratch/root"
grep -rlF "$src" "$scratch/root" && fail "installed files name the source tree $src"
grep -qx 'ExecStart=/usr/bin/zentrel-sim serve' "$scratch/root/usr/lib/systemd/user/zentrel-sim.service" ||
  fail "the user unit does not serve with the installed program"
dpkg-deb -e "$deb" "$scratch/control"
for f in /etc/xdg/autostart/zentrel-wcu.desktop /etc/xdg/autostart/zentrel-sim.desktop; do
  grep -qxF "$f" "$scratch/control/conffiles" || fail "$f is not a conffile"
done
grep -q 'deb-systemd-helper --user enable zentrel-sim.service' "$scratch/control/postinst" ||
  fail "postinst does not enable the user unit"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6svg6 libssl3 libsqlite3-0 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

lintian --no-tag-display-limit "$deb" >"$scratch/lintian" 2>&1 || true
if grep -q '^E:' "$scratch/lintian"; then cat "$scratch/lintian"; fail "lintian errors"; fi
grep '^W:' "$scratch/lintian" || true

desktop-file-validate "$src/packaging/zentrel-wcu.desktop" || fail "desktop entry"
for entry in zentrel-wcu-autostart zentrel-sim-autostart; do
  desktop-file-validate "$src/packaging/$entry.desktop" || fail "$entry entry"
  grep -q '^TryExec=' "$src/packaging/$entry.desktop" || fail "$entry has no TryExec: a removed package leaves it"
done


# Each option and subcommand that --help lists is in the manual page, and so is every
# subcommand's (and their subcommands') in a section of its own.
help_words() { grep -oE '^  +(--?[A-Za-z][-A-Za-z0-9]*|[a-z][-a-z0-9]*)' | tr -d ' ' | sort -u; }
subcommands() { awk '/^Subcommands:/{s=1;next} /^[^ ]/{s=0} s&&/^  [a-z]/{print $1}'; }
# A command's own entries: its Options, Positionals and Subcommands blocks, not the shared footer.
own_entries() { awk '/^(Options|Positionals|Subcommands):$/{s=1;next} /^$/{s=0} s'; }
for p in $programs; do
  page=$(zcat "$build/packaging/man/$p.1.gz" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
  grep -q '^\.SH SYNOPSIS' <<<"$page" || fail "the manual page of $p has no SYNOPSIS"
  help=$(QT_QPA_PLATFORM=offscreen "$build/bin/$p" --help)
  words=$(help_words <<<"$help")
  [ -n "$words" ] || fail "$p --help lists nothing"
  for w in $words; do grep -qF -- "$w" <<<"$page" || fail "the manual page of $p lacks $w"; done
  queue=$(subcommands <<<"$help")
  while [ -n "$queue" ]; do
    cmd=$(head -1 <<<"$queue")
    queue=$(tail -n +2 <<<"$queue")
    # shellcheck disable=SC2086
    sub_help=$("$build/bin/$p" $cmd --help)
    section=$(awk -v head=".SS \"$p $cmd " 'index($0, head) == 1 {s=1; print; next} /^\.S[SH] /{s=0} s' <<<"$page")
    [ -n "$section" ] || fail "the manual page of $p has no section for $cmd"
    for w in $(own_entries <<<"$sub_help" | help_words); do
      [ "$w" = -h ] && continue
      grep -qF -- "$w" <<<"$section" || fail "the manual page of $p lacks $w of $cmd"
    done
    for s in $(subcommands <<<"$sub_help"); do queue=$(printf '%s\n%s' "$queue" "$cmd $s" | sed '/^$/d'); done
  done
done

# Completion offers the program's subcommands and its options.
for p in $programs; do
  [ "$p" = zentrel-wcu ] && continue
  offered=$(PATH="$build/bin:$PATH" bash -c "source '$build/packaging/completion/$p'
    COMP_WORDS=($p ''); COMP_CWORD=1; _${p//-/_}; printf '%s\n' \"\${COMPREPLY[@]}\"
    COMP_WORDS=($p --); COMP_CWORD=1; _${p//-/_}; printf '%s\n' \"\${COMPREPLY[@]}\"")
  first=$("$build/bin/$p" --help | awk '/^Subcommands:/{s=1;next} s&&/^  [a-z]/{print $1; exit}')
  if [ -n "$first" ]; then grep -qx "$first" <<<"$offered" || fail "completion of $p does not offer $first"; fi
  grep -qx -- "--help" <<<"$offered" || fail "completion of $p does not offer --help"
done
# Completion offers the values a command takes: ctl's words and the adapters of the serving
# simulator, template and world names, stores and thumbprints (on a machine of its own).
export ZENTREL_MACHINE=$scratch/machine
"$build/bin/zentrel-sim" init >/dev/null
"$build/bin/zentrel-sim" start >/dev/null || fail "zentrel-sim start: $(cat "$ZENTREL_MACHINE/log/serve.log")"
trap '"$build/bin/zentrel-sim" ctl stop >/dev/null 2>&1; rm -rf "$scratch"' EXIT
complete_words() {
  local p=$1
  shift
  PATH="$build/bin:$PATH" bash -c 'source "$1"; shift; p=$1; shift
    COMP_WORDS=("$p" "$@"); COMP_CWORD=$(($# )); _${p//-/_}; printf "%s\n" "${COMPREPLY[@]}"' _ \
    "$build/packaging/completion/$p" "$p" "$@"
}
while IFS='|' read -r words expected; do
  read -ra argv <<<"$words"
  offered=$(complete_words "${argv[@]}" '')
  for e in $expected; do
    grep -qxF -- "$e" <<<"$offered" || fail "completion of '$words' does not offer $e: $(tr '\n' ' ' <<<"$offered")"
  done
done <<'CASES'
zentrel-sim ctl|status plug unplug bss fail notready service stop
zentrel-sim ctl plug|qb50-0
zentrel-sim ctl bss|add set remove
zentrel-sim ctl bss set|02:5A:00:00:01:01
zentrel-sim ctl notready|on off
zentrel-sim ctl service WZCSVC|start stop
zentrel-sim init --template|xp-admin dual-band no-adapter
zentrel-sim init --world|default
zentrel-cert list|MY ROOT
zentrel-cert import x.pem --store|MY ROOT
zentrel-cert delete|c5cbffa817d054d43d49246e66ac1cf9b6b7c3ae 7c30bc5bf995b22599c981b67fbfcfabc5ab6fcb
CASES
echo "package ok: $(basename "$deb")"
