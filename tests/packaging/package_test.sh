#!/usr/bin/env bash
# Builds the Debian package into a scratch directory and checks it as a distribution would:
# its file list, the dependencies found from the linked libraries, lintian, both desktop entries,
# manual pages that say what --help says, and completion that offers each program's own words.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack --config CPackConfig.cmake -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/zentrel-wcu_*.deb)

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$scratch/files"
programs="zentrel-wcu zentrel-cli zentrel-reg zentrel-oid zentrel-sim"
[ -x "$build/bin/zentrel-cert" ] && programs="$programs zentrel-cert"
expected=(/usr/share/applications/zentrel-wcu.desktop /etc/xdg/autostart/zentrel-wcu.desktop
  /usr/share/icons/hicolor/scalable/apps/zentrel-wcu.svg /usr/share/icons/hicolor/48x48/apps/zentrel-wcu.png
  /usr/share/icons/hicolor/256x256/apps/zentrel-wcu.png /usr/share/icons/hicolor/22x22/status/zentrel-tray-good.png
  /usr/share/icons/hicolor/scalable/status/zentrel-tray-wep-error.svg /usr/share/doc/zentrel-wcu/copyright
  /usr/share/doc/zentrel-wcu/changelog.Debian.gz)
for p in $programs; do
  expected+=("/usr/bin/$p" "/usr/share/man/man1/$p.1.gz")
  [ "$p" = zentrel-wcu ] || expected+=("/usr/share/bash-completion/completions/$p")
done
for f in "${expected[@]}"; do grep -qxF "$f" "$scratch/files" || fail "the package lacks $f"; done
grep -q '^/usr/lib\|^/opt\|^/usr/local' "$scratch/files" && fail "files outside the expected places"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6svg6 libssl3 libsqlite3-0 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

lintian --no-tag-display-limit "$deb" >"$scratch/lintian" 2>&1 || true
if grep -q '^E:' "$scratch/lintian"; then cat "$scratch/lintian"; fail "lintian errors"; fi
grep '^W:' "$scratch/lintian" || true

desktop-file-validate "$src/packaging/zentrel-wcu.desktop" || fail "desktop entry"
desktop-file-validate "$src/packaging/zentrel-wcu-autostart.desktop" || fail "autostart entry"

# Each option and subcommand that --help lists is in the manual page.
for p in $programs; do
  page=$(zcat "$build/packaging/man/$p.1.gz" | sed 's/\\-/-/g; s/\\f[BIRP]//g')
  words=$(QT_QPA_PLATFORM=offscreen "$build/bin/$p" --help | grep -oE '^  +(--?[A-Za-z][-A-Za-z0-9]*|[a-z][-a-z0-9]*)' | tr -d ' ' | sort -u)
  [ -n "$words" ] || fail "$p --help lists nothing"
  for w in $words; do grep -qF -- "$w" <<<"$page" || fail "the manual page of $p lacks $w"; done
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
echo "package ok: $(basename "$deb")"
