/*
 * Runs the measuring core inside a GStreamer base transform that hands its buffers on unchanged.
 * The state change handler opens the shared block, the core and a periodic worker on the way up
 * from NULL, and closes them on the way back. In between, negotiation tells the core the format,
 * and the streaming thread gives it each mapped buffer with its start and stop in running time.
 * Meanwhile the worker steps the core with the clock's running time less the latency, so both
 * sides share one time line in units of 100 ns. The core has to exist before the worker starts and
 * outlive its last step.
 */
#include "audiotap/gst_audio_tap.h"

#include <gst/audio/audio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "audiotap/tap_core.h"

GST_DEBUG_CATEGORY_STATIC(audio_tap_debug);
#define GST_CAT_DEFAULT audio_tap_debug

namespace {

constexpr auto kWorkerPeriod = std::chrono::milliseconds(20);

// Everything C++ about one element; created with the object, destroyed with it.
struct TapState {
    mandra::SharedFrameHandle block;  // open from READY down to NULL; may stay closed
    // Null except between OpenTap and CloseTap, which is why the streaming callbacks test it
    // before use.
    std::unique_ptr<mandra::TapCore> core;
    mandra::PeriodicWorker worker;
    mandra::RealClock ticks;

    std::mutex format_selection;      // serialises the preferred-format calls
    GstCaps* preferred = nullptr;     // under the object lock; nullptr = none
    // Atomic because the event handler writes it while the worker thread reads it.
    std::atomic<int64_t> latency_ns{0};

    // Negotiated format, for buffers without a duration or a timestamp.
    uint32_t bytes_per_second = 0;
    // Running time at which the last buffer ended; the start of the next one if that has no usable
    // timestamp.
    int64_t next_start_ns = 0;
};

}  // namespace

// The parent has to be the first member, since GObject casts treat a pointer to the instance as a
// pointer to its parent. The C++ state sits behind a pointer because GObject allocates the
// instance without running constructors.
struct _MandraAudioTap {
    GstBaseTransform parent;
    TapState* state;
};

G_DEFINE_TYPE(MandraAudioTap, mandra_audio_tap, GST_TYPE_BASE_TRANSFORM)

enum { PROP_0, PROP_PEER, PROP_PREFERRED_FORMAT, PROP_STATE };

// Every integer PCM format passes through; 16-bit little-endian signed and 8-bit unsigned with one
// or two channels are also measured, as the block's format describes them. Float is refused.
#define TAP_CAPS                                                                                  \
    "audio/x-raw, "                                                                               \
    "format = (string) { S16LE, U8, S8, S16BE, U16LE, U16BE, S24_32LE, S24_32BE, U24_32LE, "      \
    "U24_32BE, S32LE, S32BE, U32LE, U32BE, S24LE, S24BE, U24LE, U24BE, S20LE, S20BE, U20LE, "     \
    "U20BE, S18LE, S18BE, U18LE, U18BE }, "                                                       \
    "layout = (string) interleaved, "                                                             \
    "channels = (int) [ 1, MAX ], "                                                               \
    "rate = (int) [ 1, MAX ]"

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(TAP_CAPS));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(TAP_CAPS));

GType mandra_audio_tap_state_get_type(void) {
    static GType type = 0;
    static const GEnumValue values[] = {
        {MANDRA_AUDIO_TAP_STOPPED, "Stopped", "stopped"},
        {MANDRA_AUDIO_TAP_PAUSED, "Paused", "paused"},
        {MANDRA_AUDIO_TAP_RUNNING, "Running", "running"},
        {0, nullptr, nullptr},
    };
    // Lets one thread register the type while others wait for the result. The values array is
    // static because the type system keeps using it after registration.
    if (g_once_init_enter(&type)) {
        GType t = g_enum_register_static("MandraAudioTapState", values);
        g_once_init_leave(&type, t);
    }
    return type;
}

namespace {

TapState* StateOf(MandraAudioTap* self) { return self->state; }

// Takes its own reference under the object lock, so the caps stay valid if SetPreferredFormat
// replaces them a moment later. The caller unrefs the result, which is null when no format is
// preferred.
GstCaps* CopyPreferred(MandraAudioTap* self) {
    GST_OBJECT_LOCK(self);
    GstCaps* caps = self->state->preferred != nullptr ? gst_caps_ref(self->state->preferred) : nullptr;
    GST_OBJECT_UNLOCK(self);
    return caps;
}

void OpenTap(MandraAudioTap* self) {
    TapState* s = StateOf(self);
    std::string error;
    if (!mandra::OpenSharedFrame(s->block, &error)) {
        // Audio still passes; nothing is measured.
        GST_WARNING_OBJECT(self, "no shared spectrum block: %s", error.c_str());
    }
    // The core is created whether or not the block opened, so the state handler can call it
    // without a test. The worker starts last because its function uses the core.
    s->core = std::make_unique<mandra::TapCore>(s->block.frame);
    // The function holds a plain pointer to the element, not a reference. That works because
    // CloseTap stops the worker, and finalize calls CloseTap before it deletes the state.
    s->worker.Start(kWorkerPeriod, [self] {
        TapState* st = self->state;
        int64_t now_ns = 0;
        if (GstClock* clock = gst_element_get_clock(GST_ELEMENT(self)); clock != nullptr) {
            const GstClockTime time = gst_clock_get_time(clock);
            const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
            // Clock at 10 s, base time 7 s and latency 0.2 s give 2.8 s, the position now being
            // heard. The sum is signed because it drops below zero while the first buffer is still
            // waiting out the latency. Without a clock the time stays 0.
            now_ns = static_cast<int64_t>(time) - static_cast<int64_t>(base) - st->latency_ns.load();
            gst_object_unref(clock);
        }
        st->core->Step(now_ns / 100, st->ticks.now());
    });
}

// Undoes OpenTap in reverse order; the worker goes first because its function dereferences the
// core. It can run on an element that is already closed, as it does when finalize follows a normal
// change to NULL, hence the null test on the core.
void CloseTap(MandraAudioTap* self) {
    TapState* s = StateOf(self);
    s->worker.Stop();
    if (s->core != nullptr) s->core->Shutdown(s->ticks.now());
    s->core.reset();
    mandra::CloseSharedFrame(s->block);
}

// The negotiated format: whether it passes at all (interleaved integer PCM), its bytes per second,
// and in *out the format the block describes when it is one that is measured (*analysed).
bool PcmFormatFromCaps(GstCaps* caps, mandra::PcmFormat* out, bool* analysed, uint32_t* bytes_per_second) {
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps)) return false;
    if (!GST_AUDIO_FORMAT_INFO_IS_INTEGER(info.finfo) || GST_AUDIO_INFO_LAYOUT(&info) != GST_AUDIO_LAYOUT_INTERLEAVED) {
        return false;
    }
    const GstAudioFormat format = GST_AUDIO_INFO_FORMAT(&info);
    const int channels = GST_AUDIO_INFO_CHANNELS(&info);
    if (channels < 1) return false;
    *bytes_per_second = static_cast<uint32_t>(GST_AUDIO_INFO_RATE(&info)) * static_cast<uint32_t>(GST_AUDIO_INFO_BPF(&info));
    *analysed = (format == GST_AUDIO_FORMAT_S16LE || format == GST_AUDIO_FORMAT_U8) && channels <= 2;
    // Filled in for unmeasured formats too, but the caller uses it only when *analysed is set. The
    // narrowing of the channel count therefore does no harm, as measured formats have at most two.
    out->format_tag = mandra::kWaveFormatPcm;
    out->channels = static_cast<uint16_t>(channels);
    out->samples_per_sec = static_cast<uint32_t>(GST_AUDIO_INFO_RATE(&info));
    out->bits_per_sample = static_cast<uint16_t>(GST_AUDIO_INFO_WIDTH(&info));
    return true;
}

void Warn(MandraAudioTap* self, const char* text) {
    // The text goes through "%s" so that a percent sign in it is not read as a format directive.
    GST_ELEMENT_WARNING(self, CORE, NEGOTIATION, ("%s", text), (nullptr));
}

// Does the peer of `pad` offer anything within `caps`?
bool PeerCanDo(GstPad* pad, GstCaps* caps) {
    GstPad* peer = gst_pad_get_peer(pad);
    // An unlinked pad raises no objection, so the property can be set before the pipeline is
    // linked.
    if (peer == nullptr) return true;
    // Passing caps as the filter limits the answer to that format, so a test for emptiness is
    // enough.
    GstCaps* possible = gst_pad_query_caps(peer, caps);
    const bool ok = possible != nullptr && !gst_caps_is_empty(possible);
    if (possible != nullptr) gst_caps_unref(possible);
    gst_object_unref(peer);
    return ok;
}

// Null or ANY caps clear the preference. Anything else has to pass the checks against the pad
// template and both peers; a refusal posts one warning and leaves the previous choice in place.
void SetPreferredFormat(MandraAudioTap* self, const GstCaps* requested) {
    TapState* s = StateOf(self);
    // Held across the checks and the swap so that two callers cannot interleave. The object lock
    // is not held during the peer queries, because they may lead back to this element's
    // transform_caps, which takes that lock itself.
    std::lock_guard<std::mutex> lock(s->format_selection);
    GstBaseTransform* trans = GST_BASE_TRANSFORM(self);

    GST_OBJECT_LOCK(self);
    const GstState state = GST_STATE(self);
    GST_OBJECT_UNLOCK(self);
    if (state == GST_STATE_PLAYING) {
        Warn(self, "The preferred format cannot be changed while playing");
        return;
    }

    GstCaps* caps = nullptr;  // none
    if (requested != nullptr && !gst_caps_is_any(requested)) {
        caps = gst_caps_copy(requested);
        GstCaps* ours = gst_static_pad_template_get_caps(&sink_template);
        // Tests only against the pad template, so 32-bit audio with six channels passes here
        // although it will not be measured.
        const bool analysable = gst_caps_can_intersect(caps, ours);
        gst_caps_unref(ours);
        const char* refusal = nullptr;
        if (!analysable) refusal = "This filter cannot accept this type";
        else if (!PeerCanDo(trans->sinkpad, caps)) refusal = "Upstream filter cannot provide this type";
        else if (!PeerCanDo(trans->srcpad, caps)) refusal = "Downstream filter cannot accept this type";
        if (refusal != nullptr) {
            Warn(self, refusal);
            gst_caps_unref(caps);
            return;
        }
    }

    GST_OBJECT_LOCK(self);
    GstCaps* old = s->preferred;
    s->preferred = caps;
    GST_OBJECT_UNLOCK(self);
    // Released outside the lock; a reader that fetched the old caps before the swap holds its own
    // reference.
    if (old != nullptr) gst_caps_unref(old);

    // Linked with a format the new choice does not cover: have upstream negotiate again.
    if (GstCaps* current = gst_pad_get_current_caps(trans->sinkpad); current != nullptr) {
        const bool covered = caps == nullptr || gst_caps_is_subset(current, caps);
        gst_caps_unref(current);
        // Current S16LE stereo is a subset of a new choice of S16LE with any channel count, so the
        // link stays as it is. Clearing the preference counts as covered but still renegotiates,
        // because the peers may now agree on something else.
        if (!covered || caps == nullptr) {
            // The event travels upstream from the sink pad, while the next call marks the source
            // pad for negotiation.
            gst_pad_push_event(trans->sinkpad, gst_event_new_reconfigure());
            gst_base_transform_reconfigure_src(trans);
        }
    }
}

MandraAudioTapState TapStateOf(MandraAudioTap* self) {
    GST_OBJECT_LOCK(self);
    const GstState state = GST_STATE(self);
    GST_OBJECT_UNLOCK(self);
    if (state == GST_STATE_PLAYING) return MANDRA_AUDIO_TAP_RUNNING;
    if (state == GST_STATE_PAUSED) return MANDRA_AUDIO_TAP_PAUSED;
    // READY and NULL both read as stopped.
    return MANDRA_AUDIO_TAP_STOPPED;
}

}  // namespace

static void mandra_audio_tap_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    MandraAudioTap* self = MANDRA_AUDIO_TAP(object);
    switch (id) {
        case PROP_PREFERRED_FORMAT:
            SetPreferredFormat(self, gst_value_get_caps(value));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

static void mandra_audio_tap_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    MandraAudioTap* self = MANDRA_AUDIO_TAP(object);
    switch (id) {
        case PROP_PEER:
            // gst_pad_get_peer returns a new reference and the value takes it over, so nothing is
            // unreffed here. An unlinked pad gives null.
            g_value_take_object(value, gst_pad_get_peer(GST_BASE_TRANSFORM(self)->sinkpad));
            break;
        case PROP_PREFERRED_FORMAT: {
            GstCaps* caps = CopyPreferred(self);
            // The value takes a reference of its own, so the local one is released below.
            gst_value_set_caps(value, caps);
            if (caps != nullptr) gst_caps_unref(caps);
            break;
        }
        case PROP_STATE:
            g_value_set_enum(value, TapStateOf(self));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

// The direction is ignored because the element never converts: what one pad carries, the other
// carries too. The preferred format is a hard limit here. If a peer offers S16LE and U8 and U8 is
// preferred, only U8 is left, and an empty result makes negotiation fail. The caller owns the
// returned caps.
static GstCaps* mandra_audio_tap_transform_caps(GstBaseTransform* trans, GstPadDirection, GstCaps* caps,
                                                GstCaps* filter) {
    GstCaps* result = gst_caps_ref(caps);
    if (GstCaps* preferred = CopyPreferred(MANDRA_AUDIO_TAP(trans)); preferred != nullptr) {
        GstCaps* narrowed = gst_caps_intersect_full(preferred, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        gst_caps_unref(preferred);
        result = narrowed;
    }
    if (filter != nullptr) {
        // With the filter as first operand, the result follows the filter's order of preference.
        GstCaps* narrowed = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = narrowed;
    }
    return result;
}

static gboolean mandra_audio_tap_set_caps(GstBaseTransform* trans, GstCaps* incaps, GstCaps*) {
    MandraAudioTap* self = MANDRA_AUDIO_TAP(trans);
    TapState* s = StateOf(self);
    mandra::PcmFormat format;
    bool analysed = false;
    uint32_t bytes_per_second = 0;
    // Returning FALSE rejects the caps, so a format that cannot be described never reaches the
    // core.
    if (!PcmFormatFromCaps(incaps, &format, &analysed, &bytes_per_second)) return FALSE;
    s->bytes_per_second = bytes_per_second;
    if (s->core != nullptr) {
        if (analysed) {
            s->core->AcceptFormat(format);
        } else {
            // The core is told about these formats too, so that it does not go on using the
            // previous one. The function still returns TRUE and the audio passes.
            s->core->AcceptUnmeasuredFormat();
        }
    }
    return TRUE;
}

// Returns GST_FLOW_OK on every path, so a buffer that cannot be measured still flows on. The
// mapping is read-only because a buffer in passthrough may be shared with other elements.
static GstFlowReturn mandra_audio_tap_transform_ip(GstBaseTransform* trans, GstBuffer* buffer) {
    MandraAudioTap* self = MANDRA_AUDIO_TAP(trans);
    TapState* s = StateOf(self);
    if (s->core == nullptr) return GST_FLOW_OK;

    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;

    // Running time, as the worker reads the clock; a buffer without a usable timestamp follows on
    // from the one before it.
    int64_t start_ns = s->next_start_ns;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
        const GstClockTime running = gst_segment_to_running_time(&trans->segment, GST_FORMAT_TIME, pts);
        // A timestamp outside the segment has no running time; start_ns then keeps the end of the
        // previous buffer.
        if (GST_CLOCK_TIME_IS_VALID(running)) start_ns = static_cast<int64_t>(running);
    }
    int64_t duration_ns = -1;
    if (GST_CLOCK_TIME_IS_VALID(GST_BUFFER_DURATION(buffer))) {
        duration_ns = static_cast<int64_t>(GST_BUFFER_DURATION(buffer));
    } else if (s->bytes_per_second > 0) {
        // 17640 bytes at 176400 bytes per second give 100 ms. The scaling helper keeps the product
        // with GST_SECOND from overflowing 64 bits.
        duration_ns = static_cast<int64_t>(gst_util_uint64_scale(map.size, GST_SECOND, s->bytes_per_second));
    }
    // With neither a duration nor a byte rate, the buffer counts as having no length and the next
    // one starts at the same time.
    const int64_t stop_ns = duration_ns >= 0 ? start_ns + duration_ns : start_ns;
    s->next_start_ns = stop_ns;

    s->core->Transform(map.data, map.size, start_ns / 100, stop_ns / 100);
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

static gboolean mandra_audio_tap_sink_event(GstBaseTransform* trans, GstEvent* event) {
    MandraAudioTap* self = MANDRA_AUDIO_TAP(trans);
    // Read before chaining up, because the parent handler takes ownership of the event and it may
    // be gone afterwards.
    const bool flush_stop = GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP;
    const gboolean result = GST_BASE_TRANSFORM_CLASS(mandra_audio_tap_parent_class)->sink_event(trans, event);
    if (flush_stop && self->state->core != nullptr) self->state->core->Flush();
    return result;
}

static gboolean mandra_audio_tap_src_event(GstBaseTransform* trans, GstEvent* event) {
    MandraAudioTap* self = MANDRA_AUDIO_TAP(trans);
    if (GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
        // What the sink waits before it plays a buffer; the slot heard is that much older.
        GstClockTime latency = 0;
        gst_event_parse_latency(event, &latency);
        // Latency events travel upstream from the sink, so they arrive at the source pad. An
        // invalid value counts as no latency, and the event is forwarded either way.
        self->state->latency_ns.store(GST_CLOCK_TIME_IS_VALID(latency) ? static_cast<int64_t>(latency) : 0);
    }
    return GST_BASE_TRANSFORM_CLASS(mandra_audio_tap_parent_class)->src_event(trans, event);
}

// Upward steps prepare the tap before the parent acts, so the core is there when buffers arrive.
// Downward steps act after it, once the parent has shut the pads down in PAUSED to READY, so Stop
// and CloseTap do not run alongside transform_ip.
static GstStateChangeReturn mandra_audio_tap_change_state(GstElement* element, GstStateChange transition) {
    MandraAudioTap* self = MANDRA_AUDIO_TAP(element);
    TapState* s = StateOf(self);
    switch (transition) {
        case GST_STATE_CHANGE_NULL_TO_READY:
            OpenTap(self);
            break;
        case GST_STATE_CHANGE_READY_TO_PAUSED:
            // A new stream counts its running time from zero again, and the old latency no longer
            // applies.
            s->next_start_ns = 0;
            s->latency_ns.store(0);
            break;
        case GST_STATE_CHANGE_PAUSED_TO_PLAYING:
            // The core is not tested for null, since an element reaches PAUSED only by way of
            // OpenTap.
            s->core->Run();
            break;
        default:
            break;
    }
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(mandra_audio_tap_parent_class)->change_state(element, transition);
    if (result == GST_STATE_CHANGE_FAILURE) {
        // After this failure the element has not reached READY, so no READY to NULL step would
        // follow to close the tap.
        if (transition == GST_STATE_CHANGE_NULL_TO_READY) CloseTap(self);
        return result;
    }
    switch (transition) {
        case GST_STATE_CHANGE_READY_TO_PAUSED:
        case GST_STATE_CHANGE_PLAYING_TO_PAUSED:
            s->core->Pause();
            break;
        case GST_STATE_CHANGE_PAUSED_TO_READY:
            s->core->Stop();
            break;
        case GST_STATE_CHANGE_READY_TO_NULL:
            CloseTap(self);
            break;
        default:
            break;
    }
    return result;
}

static void mandra_audio_tap_finalize(GObject* object) {
    MandraAudioTap* self = MANDRA_AUDIO_TAP(object);
    // Covers an element released without going down to NULL: the worker has to stop before the
    // state it reads is deleted.
    CloseTap(self);
    if (self->state->preferred != nullptr) gst_caps_unref(self->state->preferred);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(mandra_audio_tap_parent_class)->finalize(object);
}

static void mandra_audio_tap_class_init(MandraAudioTapClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* trans_class = GST_BASE_TRANSFORM_CLASS(klass);

    object_class->set_property = mandra_audio_tap_set_property;
    object_class->get_property = mandra_audio_tap_get_property;
    object_class->finalize = mandra_audio_tap_finalize;

    g_object_class_install_property(
        object_class, PROP_PEER,
        g_param_spec_object("peer", "Peer", "The pad connected to the input", GST_TYPE_PAD,
                            static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object_class, PROP_PREFERRED_FORMAT,
        g_param_spec_boxed("preferred-format", "Preferred format",
                           "The only format both pads accept (unset: any PCM format the peers agree on); "
                           "cannot be changed while playing",
                           GST_TYPE_CAPS, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object_class, PROP_STATE,
        g_param_spec_enum("state", "State", "Stopped, paused or running", MANDRA_TYPE_AUDIO_TAP_STATE,
                          MANDRA_AUDIO_TAP_STOPPED,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(
        element_class, "Audio In-Place", "Filter/Analyzer/Audio",
        "Passes PCM audio through unchanged and publishes its levels and 16 spectrum bands in the "
        "shared spectrum block of the Mandra screen saver",
        "The Mandra developers");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    element_class->change_state = mandra_audio_tap_change_state;

    trans_class->passthrough_on_same_caps = TRUE;
    // In passthrough the base class would otherwise skip transform_ip, and nothing would be
    // measured.
    trans_class->transform_ip_on_passthrough = TRUE;
    trans_class->transform_caps = mandra_audio_tap_transform_caps;
    trans_class->set_caps = mandra_audio_tap_set_caps;
    trans_class->transform_ip = mandra_audio_tap_transform_ip;
    trans_class->sink_event = mandra_audio_tap_sink_event;
    trans_class->src_event = mandra_audio_tap_src_event;

    GST_DEBUG_CATEGORY_INIT(audio_tap_debug, "audiotap", 0, "audio tap");
}

static void mandra_audio_tap_init(MandraAudioTap* self) {
    // Matched by the delete in finalize.
    self->state = new TapState();
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

gboolean mandra_audio_tap_register(GstPlugin* plugin) {
    return gst_element_register(plugin, "audiotap", GST_RANK_NONE, MANDRA_TYPE_AUDIO_TAP);
}
