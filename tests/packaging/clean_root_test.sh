#!/usr/bin/env bash
# The package on a fresh Debian system: built, installed into a clean root made with mmdebstrap
# (no build tree, no -dev packages; its dependencies come from Debian's mirror), and used there as
# a new user would: the machine made, the simulator started as the package starts it, the agent
# in the tray of a StatusNotifierItem host under Xvfb, a click on its item and the menu entry's
# command opening the window, the manual page and completion; then removed and purged, which
# leave nothing behind.
# Slow (a whole root is made): scripts/test runs it only with ZENTREL_TEST_PACKAGE=1.
# Usage: clean_root_test.sh BUILD_DIR [SUITE]
set -euo pipefail
build=$1 suite=${2:-bookworm}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package_lib.sh"

# What the new user's session needs beside the package: an X server, a session bus, a tray host,
# an input tool, the manual reader and bash completion.
session=xvfb,xauth,dbus,dbus-x11,lxqt-panel,xdotool,man-db,bash-completion,passwd
mode=root
[ "$(id -u)" -eq 0 ] || mode=unshare
# The host's package cache spares downloads; apt checks every file against the mirror's index.
mmdebstrap --mode="$mode" --variant=apt --format=null --include="$session" \
  --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
  --setup-hook='[ -z "$(ls /var/cache/apt/archives/*.deb 2>/dev/null)" ] || cp /var/cache/apt/archives/*.deb "$1/var/cache/apt/archives/"' \
  --skip=download/empty \
  --customize-hook="copy-in '$deb' '$here/clean_root_story.sh' /tmp" \
  --customize-hook='chroot "$1" bash /tmp/clean_root_story.sh /tmp/'"$(basename "$deb")" \
  "$suite" /dev/null 2>&1 | tee "$scratch/mmdebstrap.log" | grep -E '^(STORY|FAIL)' || true
grep -q '^STORY: all done$' "$scratch/mmdebstrap.log" || { tail -40 "$scratch/mmdebstrap.log"; fail "the clean-root story"; }
echo "clean root ok"
