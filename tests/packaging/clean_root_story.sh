#!/usr/bin/env bash
# Runs inside the clean root, as its administrator: installs the package, lets two new users
# log in (one where the autostart entry starts the hardware, one where the user unit's commands
# do), then removes and purges the package. Prints "STORY: ..." lines; the last says all done.
# Usage: clean_root_story.sh PACKAGE.deb
set -euo pipefail
deb=$1
step() { echo "STORY: $*"; }
fail() { echo "FAIL: $*"; exit 1; }
export DEBIAN_FRONTEND=noninteractive

step "install $(basename "$deb")"
apt-get install -y -q "$deb" >/tmp/install.log 2>&1 || { tail -20 /tmp/install.log; fail "apt install"; }
dpkg -l | awk '$2 ~ /-dev(:|$)/ { print $2 }' | grep . && fail "a -dev package is installed"
[ -e /work ] && fail "a build tree is visible"
[ -L /etc/systemd/user/default.target.wants/zentrel-sim.service ] || fail "the user unit is not enabled for every user"

cat >/tmp/user_story.sh <<'STORY'
set -euo pipefail
how=$1
fail() { echo "FAIL: $*"; exit 1; }
cd "$HOME"
machine=$HOME/.local/state/zentrel/machine
wait_for() { # seconds command...
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do [ $SECONDS -lt $deadline ] || return 1; sleep 0.2; done
}
# The desktop's session: an X server, a session bus, LXQt's panel as the StatusNotifierItem host.
export XDG_RUNTIME_DIR=$HOME/.run && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
Xvfb :5$UID -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids=($!)
export DISPLAY=:5$UID
wait_for 10 xdotool getdisplaygeometry || fail "no X server"
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
mkdir -p .config/lxqt
printf '%s\n' panels=panel1 '[panel1]' plugins=statusnotifier position=Top '[statusnotifier]' type=statusnotifier >.config/lxqt/panel.conf
lxqt-panel >panel.log 2>&1 &
pids+=($!)
watcher() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q 'boolean true'; }
wait_for 20 watcher || fail "the tray host did not start: $(cat panel.log)"
stop_all() { zentrel-cli exit >/dev/null 2>&1 || true; zentrel-sim ctl stop >/dev/null 2>&1 || true; kill "${pids[@]}" 2>/dev/null || true; }
trap stop_all EXIT

case $how in
autostart)
  # No machine yet: the autostart entry's command makes it and serves it.
  [ ! -e "$machine" ] || fail "a machine exists before the first login"
  cmd=$(sed -n 's/^Exec=//p' /etc/xdg/autostart/zentrel-sim.desktop)
  $cmd || fail "$cmd"
  [ -f "$machine/machine.json" ] || fail "the first login made no machine"
  ;;
unit)
  zentrel-sim init || fail "zentrel-sim init"
  # The user unit's commands, as the user's service manager runs them.
  pre=$(sed -n 's/^ExecStartPre=//p' /usr/lib/systemd/user/zentrel-sim.service)
  start=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/user/zentrel-sim.service)
  $pre || fail "$pre"
  $start >serve.log 2>&1 &
  pids+=($!)
  ;;
esac
wait_for 20 zentrel-sim ctl status || fail "the simulator does not answer"
zentrel-sim templates | grep -q '^xp-admin (default)' || fail "templates lists nothing"

# The agent as the autostart entry starts it, in the tray.
agent=$(sed -n 's/^Exec=//p' /etc/xdg/autostart/zentrel-wcu.desktop)
QT_QPA_PLATFORM=xcb $agent >agent.log 2>&1 &
pids+=($!)
linked() { zentrel-cli status | grep -q '"ssid":"Zentrel-Open"'; }
wait_for 30 linked || fail "zentrel-cli status shows no link: $(zentrel-cli status 2>&1) $(cat agent.log)"
items() { dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
  org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems; }
registered() { items | grep -q StatusNotifierItem; }
wait_for 10 registered || fail "the icon did not register with the tray host"

# One click on the item in the panel (at the top left) opens the window; its OK closes it.
shown() { xdotool search --onlyvisible --name 'Zentrel Wireless Client Utility'; }
hidden() { ! shown; }
xdotool mousemove 16 16 click 1
wait_for 10 shown || fail "a click on the tray item opened no window"
zentrel-cli ui click 'Zentrel Wireless Client Utility' 1 >/dev/null || fail "the window's OK"
wait_for 10 hidden || fail "the window did not close"
# The menu entry's command opens the window of the running agent.
launch=$(sed -n 's/^Exec=//p' /usr/share/applications/zentrel-wcu.desktop)
$launch || fail "$launch"
wait_for 10 shown || fail "the menu entry opened no window"

man -P cat zentrel-cli 2>/dev/null | grep -q -- '--since' || fail "man zentrel-cli lacks events --since"
# The installed page and completion know the latest commands, each option in its command's section.
page=$(man -P cat zentrel-cli 2>/dev/null)
section() { awk -v head="   zentrel-cli $1 " 'index($0, head) == 1 {s=1; next} /^   zentrel-cli /{s=0} s' <<<"$page"; }
offers() { bash -c 'source /usr/share/bash-completion/completions/zentrel-cli
  COMP_WORDS=(zentrel-cli "$@"); COMP_CWORD=$#; _zentrel_cli; printf "%s\n" "${COMPREPLY[@]}"' _ "$@"; }
for want in 'report:--since --output' 'watch:--interval' 'diagnose:--json' 'join:--hidden --wait --timeout' \
  'profile activate:--wait --timeout'; do
  cmd=${want%%:*}
  for w in ${want#*:}; do
    section "$cmd" | grep -qF -- "$w" || fail "man zentrel-cli lacks $w of $cmd"
    # shellcheck disable=SC2086
    offers $cmd -- | grep -qx -- "$w" || fail "completion of zentrel-cli $cmd does not offer $w"
  done
  offers "${cmd%% *}" | grep -qx -- "${cmd%% *}" || fail "completion of zentrel-cli does not offer ${cmd%% *}"
done

# A profile (with the key the import's checks ask of WPA2-PSK), then completion offers its name.
cat >home.reg <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4D36E972-E325-11CE-BFC1-08002BE10318}\0007\Profile\Station\HOME]
"SSID"="Zentrel-WPA2"
"AuthenType"="7"
"Encryption"="6"
"WPAPSK"="zentrel-wpa2-psk"
REG
zentrel-cli profile import home.reg >/dev/null || fail "profile import"
offered=$(bash -c 'source /usr/share/bash-completion/completions/zentrel-cli
  COMP_WORDS=(zentrel-cli profile activate ""); COMP_CWORD=3; _zentrel_cli; printf "%s\n" "${COMPREPLY[@]}"')
grep -qx HOME <<<"$offered" || fail "completion does not offer the profile HOME: $offered"
echo "STORY: $how login done"
STORY

for who in alice:autostart bob:unit; do
  user=${who%%:*} how=${who#*:}
  useradd -m -s /bin/bash "$user"
  step "$user logs in ($how)"
  su - "$user" -c "bash /tmp/user_story.sh $how" || fail "$user's story"
done

# Every file the package installed; after removal only its conffiles may stay.
dpkg -L zentrel-wcu | while read -r f; do [ -d "$f" ] || echo "$f"; done >/tmp/installed
step "remove"
apt-get remove -y -q zentrel-wcu >/tmp/remove.log 2>&1 || { cat /tmp/remove.log; fail "apt remove"; }
while read -r f; do
  [ -e "$f" ] || continue
  case $f in /etc/xdg/autostart/*) ;; *) fail "remove left $f" ;; esac
done </tmp/installed
# The autostart entries that remain name a program that is gone, so desktops skip them.
for e in /etc/xdg/autostart/zentrel-*.desktop; do
  prog=$(sed -n 's/^TryExec=//p' "$e")
  [ -n "$prog" ] && ! command -v "$prog" >/dev/null || fail "$e would still be started"
done
step "purge"
apt-get purge -y -q zentrel-wcu >/tmp/purge.log 2>&1 || { cat /tmp/purge.log; fail "apt purge"; }
left=$(find / -xdev \( -path /proc -o -path /sys -o -path /home -o -path /tmp \) -prune -o -name '*zentrel*' -print 2>/dev/null)
[ -z "$left" ] || fail "purge left: $left"
step "all done"
