// The plugin library libgstaudiotap.so: one element, "audiotap".
#include "audiotap/gst_audio_tap.h"

// GST_PLUGIN_DEFINE reads PACKAGE for the name of the source package, so the macro must be defined
// before that line.
#define PACKAGE "mandra"

static gboolean plugin_init(GstPlugin* plugin) { return mandra_audio_tap_register(plugin); }

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, audiotap,
                  "Measures audio for the Mandra screen saver", plugin_init, "1.0", "unknown", "mandra",
                  "mandra")
