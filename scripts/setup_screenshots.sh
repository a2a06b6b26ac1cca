#!/usr/bin/env bash
# Pictures of the setup wizard's five pages and the uninstaller's three questions, on a private
# Xvfb and a private MANDRA_HOME (nothing of the user's desktop is touched).
#   scripts/setup_screenshots.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
build="${1:-build}"
out="${2:-$build/setup-screenshots}"
mkdir -p "$out"
work="$(mktemp -d /tmp/mandra-shots-XXXXXX)"
xvfb_pid=""; setup_pid=""
cleanup() {
  [ -n "$setup_pid" ] && kill "$setup_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" MANDRA_HOME="$work/home" MANDRA_SHM="/mandra-shots.$$"
mkdir -p "$MANDRA_HOME"
shot() { sleep 1; import -window root "$work/full.png"; convert "$work/full.png" -trim +repage "$out/$1.png"; }
press() { xdotool key "$1" 2>/dev/null || true; }

"$build/bin/mandra-setup" >/dev/null 2>&1 &
setup_pid=$!
sleep 2
xdotool windowfocus "$(xdotool search --name 'Setup for Mandra' | head -1)" 2>/dev/null || true
shot 1-directory
press alt+n; shot 2-options
press alt+n; shot 3-sound
press alt+n; shot 4-progress
press alt+i; sleep 2; shot 4-installed
press alt+n; shot 5-configure
press alt+f; wait "$setup_pid" || true; setup_pid=""

# The launcher the installation started stays out of the pictures.
for pid in $(pgrep -f "^$MANDRA_HOME/.local/share/mandra/mandra-dock" || true); do kill "$pid"; done
"$MANDRA_HOME/.local/share/mandra/mandra-uninstall"
sleep 2; shot 6-uninstall;  press alt+y
sleep 1; shot 7-launcher;   press alt+y
sleep 2; shot 8-removed;    press Return
echo "pictures in $out"
