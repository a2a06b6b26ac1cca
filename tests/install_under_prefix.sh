#!/usr/bin/env bash
# make install with a prefix: the programs and the GStreamer plugin go under it, the plugin never
# into the user's home. Staged under DESTDIR, so that nothing outside the test's folder is written.
set -euo pipefail
build="$1"
stage="$(mktemp -d /tmp/mandra-install-XXXXXX)"
trap 'rm -rf "$stage"' EXIT
log="$stage/install.log"
DESTDIR="$stage/root" cmake --install "$build" --prefix /opt/mandra > "$log"
for f in opt/mandra/bin/mandra opt/mandra/bin/mandra-listen opt/mandra/lib/gstreamer-1.0/libgstaudiotap.so; do
  [ -f "$stage/root/$f" ] || { echo "missing $f"; cat "$log"; exit 1; }
done
# Everything lies under the prefix: nothing goes into a user's home or anywhere else.
if grep -E '^-- (Installing|Up-to-date): ' "$log" | grep -v -- "-- [A-Za-z-]*: $stage/root/opt/mandra/" ; then
  echo "installed outside the prefix"; exit 1
fi
"$stage/root/opt/mandra/bin/mandra" --version > /dev/null
echo "installed:"; sed -n 's/^-- [A-Za-z-]*: //p' "$log"
