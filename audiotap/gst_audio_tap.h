// The audiotap element: an in-place pass-through transform that measures 8- and 16-bit PCM audio
// on its way through and publishes it in the shared spectrum block.
#pragma once
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define MANDRA_TYPE_AUDIO_TAP (mandra_audio_tap_get_type())
G_DECLARE_FINAL_TYPE(MandraAudioTap, mandra_audio_tap, MANDRA, AUDIO_TAP, GstBaseTransform)

// Values of the read-only "state" property.
typedef enum {
    MANDRA_AUDIO_TAP_STOPPED = 0,
    MANDRA_AUDIO_TAP_PAUSED = 1,
    MANDRA_AUDIO_TAP_RUNNING = 2,
} MandraAudioTapState;

#define MANDRA_TYPE_AUDIO_TAP_STATE (mandra_audio_tap_state_get_type())
GType mandra_audio_tap_state_get_type(void);

// Registers the element "audiotap" (never chosen by auto-plugging) with a plugin.
gboolean mandra_audio_tap_register(GstPlugin* plugin);

G_END_DECLS
