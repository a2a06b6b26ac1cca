#!/usr/bin/env bash
# Runs the saver's main job: full screen on the user's display with the active display (a first
# run creates the default displays); without a display server, renders a preview picture instead.
set -u
BUILD=${1:-build}
BIN="$BUILD/bin/mandra"

# The saver draws through X11 (a Wayland desktop offers it through Xwayland): a DISPLAY that
# names no reachable server counts as none.
server_answers() {
  if ! command -v xdpyinfo >/dev/null 2>&1; then return 0; fi
  xdpyinfo >/dev/null 2>&1
}
if [ -n "${DISPLAY:-}" ] && server_answers; then
  exec "$BIN" /s
fi
if [ -n "${DISPLAY:-}" ]; then
  echo "mandra: no display server answers on DISPLAY=$DISPLAY; rendering a preview picture instead"
else
  echo "mandra: no display server (DISPLAY is not set); rendering a preview picture instead"
fi
out="$BUILD/preview.png"
if "$BIN" render --out "$out" --frames 300; then
  echo "mandra: preview of the active display written to $out"
else
  exit 1
fi
