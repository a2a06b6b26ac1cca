#!/usr/bin/env bash
# Prints one checksum per index render of every first-run display at two sizes and three frame
# counts. Two builds whose outputs are equal draw the same pixels (a Random display plays what
# the folder holds, so both builds must ship the same presets):
#   scripts/render_fingerprints.sh old/bin/mandra > a; scripts/render_fingerprints.sh new/bin/mandra > b; diff a b
set -euo pipefail
MANDRA=${1:?usage: render_fingerprints.sh PATH/TO/mandra}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MANDRA_HOME="$work/home" MANDRA_SHM="/mandra-fingerprints-$$"
"$MANDRA" render --frames 1 --out "$work/first.png" >/dev/null
mapfile -t names < <("$MANDRA" displays list | sed 's/^[* ] //')
for name in "${names[@]}"; do
  for size in 160x90 333x201; do
    for frames in 1 37 240; do
      "$MANDRA" render --display "$name" --size "$size" --frames "$frames" --indices "$work/f.png" >/dev/null
      printf '%s %s %s %s\n' "$(sha256sum < "$work/f.png" | cut -c1-16)" "$size" "$frames" "$name"
    done
  done
done
