#!/usr/bin/env bash
# make install with a prefix: the programs and the GStreamer plugin go under it, the plugin never
# into the user's home.
set -euo pipefail
build="$1"
prefix="$(mktemp -d /tmp/mandra-install-XXXXXX)"
trap 'rm -rf "$prefix"' EXIT
log="$prefix/install.log"
cmake --install "$build" --prefix "$prefix/usr" > "$log"
for f in usr/bin/mandra usr/bin/mandra-listen usr/lib/gstreamer-1.0/libgstaudiotap.so; do
  [ -x "$prefix/$f" ] || [ -f "$prefix/$f" ] || { echo "missing $f"; cat "$log"; exit 1; }
done
# The programs and the GStreamer plugin lie under the prefix only.
if grep -E '^-- (Installing|Up-to-date): .*/(mandra|mandra-listen|libgstaudiotap\.so)$' "$log" |
   grep -v -- "-- [A-Za-z-]*: $prefix/usr/" ; then
  echo "installed outside the prefix"; exit 1
fi
"$prefix/usr/bin/mandra" --version > /dev/null
echo "installed under $prefix/usr:"; sed -n 's/^-- [A-Za-z-]*: //p' "$log"
