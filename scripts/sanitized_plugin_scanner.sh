#!/bin/sh
# GStreamer's plugin scanner with the sanitizer runtime of a sanitized build loaded first, so that
# it can read that build's plugins (make check-asan, make check-tsan set GST_PLUGIN_SCANNER to this).
# The scanner itself is not ours: nothing it leaks is reported.
ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD="$MANDRA_SANITIZER_RUNTIME" exec "$MANDRA_PLUGIN_SCANNER" "$@"
