#!/usr/bin/env bash
# Runs the saver's main job: full screen on the user's display; without a display server,
# renders a preview picture instead.
set -u
BUILD=${1:-build}
BIN="$BUILD/bin/mandra"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$BIN" /s
fi
echo "mandra: no display server (DISPLAY is not set); rendering a preview picture instead"
out="$BUILD/preview.png"
if "$BIN" render --out "$out" --frames 300; then
  echo "mandra: preview written to $out"
else
  exit 1
fi
