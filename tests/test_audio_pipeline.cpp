// Real GStreamer pipelines through the audiotap plugin library, and mandra-listen end to end.
#include <gtest/gtest.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "sound/companion_player.h"
#include "sound/sound_level.h"
#include "store/saver_key.h"
#include "tests/audio_test_support.h"
#include "tests/child_process.h"

// The environment of this process, which holds the variables set with setenv() below.
extern char** environ;

using namespace mandra;
using namespace mandra::testing;
using namespace std::chrono_literals;

namespace {

// The initialiser of a static variable runs once, however many tests call this. The plugin folder
// and registry file must be set before gst_init, which reads them when it loads the registry.
void InitGstreamerOnce() {
    static bool done = [] {
        setenv("GST_PLUGIN_PATH", MANDRA_GST_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY", MANDRA_GST_REGISTRY, 1);
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

// Looks at the condition every 5 ms, and once more after the limit, so that something that came
// true during the last sleep still counts.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Owns one pipeline built from a gst-launch description. The destructor takes it to the NULL state
// before the last reference goes, as GStreamer requires, which also ends its streaming threads.
class Pipeline {
public:
    explicit Pipeline(const std::string& description) {
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        // The parser can report an error and still return a pipeline, so the failure is recorded
        // from the error and not from a null pointer.
        if (error != nullptr) {
            ADD_FAILURE() << description << ": " << error->message;
            g_error_free(error);
        }
    }
    ~Pipeline() {
        if (pipeline_ == nullptr) return;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    bool ok() const { return pipeline_ != nullptr; }

    // Changes state and waits for it; false when the change fails.
    bool Set(GstState state) {
        if (gst_element_set_state(pipeline_, state) == GST_STATE_CHANGE_FAILURE) return false;
        // A state change may finish later in another thread. This waits up to three seconds for
        // it; a change that is still under way by then is not counted as a failure.
        return gst_element_get_state(pipeline_, nullptr, nullptr, 3 * GST_SECOND) != GST_STATE_CHANGE_FAILURE;
    }

    GstElement* Get(const char* name) {
        // The lookup hands out a reference, which is given back at once so that callers need not
        // do it. The pointer is therefore good only while this Pipeline lives.
        GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline_), name);
        if (element != nullptr) gst_object_unref(element);  // the bin keeps it alive
        return element;
    }
    GstElement* Tap() { return Get("tap"); }

    // The text of the first message of one of `types`, or "" when none comes in time.
    std::string WaitForMessage(GstMessageType types, GstClockTime timeout = 3 * GST_SECOND) {
        GstBus* bus = gst_element_get_bus(pipeline_);
        // Messages of other types that come first are taken off the bus and dropped, so a later
        // call cannot find them any more.
        GstMessage* message = gst_bus_timed_pop_filtered(bus, timeout, types);
        gst_object_unref(bus);
        if (message == nullptr) return {};
        GError* error = nullptr;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) gst_message_parse_error(message, &error, nullptr);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) gst_message_parse_warning(message, &error, nullptr);
        // Errors and warnings give their own text; other messages give the name of their type,
        // which is "eos" at the end of a stream.
        std::string text = error != nullptr ? error->message : GST_MESSAGE_TYPE_NAME(message);
        if (error != nullptr) g_error_free(error);
        gst_message_unref(message);
        return text;
    }

private:
    GstElement* pipeline_ = nullptr;
};

int LoudestBand(const F32 (&bands)[kBandCount]) {
    int best = 0;
    for (int k = 1; k < kBandCount; ++k) {
        if (bands[k].load() > bands[best].load()) best = k;
    }
    return best;
}

// The property hands over a reference and the conversion a new string; both are released here.
// Unset caps read as "none", which cannot be mistaken for a format.
std::string PreferredFormat(GstElement* tap) {
    GstCaps* caps = nullptr;
    g_object_get(tap, "preferred-format", &caps, nullptr);
    if (caps == nullptr) return "none";
    gchar* text = gst_caps_to_string(caps);
    std::string result(text);
    g_free(text);
    gst_caps_unref(caps);
    return result;
}

// A null description asks for the preference to be removed.
void SetPreferredFormat(GstElement* tap, const char* description) {
    GstCaps* caps = description != nullptr ? gst_caps_from_string(description) : nullptr;
    g_object_set(tap, "preferred-format", caps, nullptr);
    if (caps != nullptr) gst_caps_unref(caps);
}

// The private environment is declared first, so that it is in place when SetUp opens the block and
// is taken down only after the block has gone.
struct AudioPipelineTest : ::testing::Test {
    PrivateAudioEnvironment environment;
    PlayerBlock block;

    void SetUp() override {
        InitGstreamerOnce();
        ASSERT_TRUE(block.Open());
    }
    SpectrumFrame& frame() { return *block.frame; }

    // Waits until analyses of real sound come in, then for two more so that one slot is measured.
    bool WaitForSound() {
        // Silence has an energy of 0, so a value above it shows that a buffer with sound has been
        // analysed. The tick then has to move on by 40 before values are compared, since the first
        // analysis may come from the very start of the stream.
        if (!WaitFor([&] { return frame().left_energy.load() > 0.0f; })) return false;
        const Tick tick = frame().analysis_tick.load();
        return WaitFor([&] { return frame().analysis_tick.load() - tick >= 40; });
    }
};

}  // namespace

TEST_F(AudioPipelineTest, ToneLandsInItsBand) {
    struct Case { const char* caps; int hz; int band; uint16_t channels; uint16_t bits; float frames; };
    // The band depends on the frequency alone: 1000 Hz is in band 4 for mono and stereo, and 4000
    // and 10000 Hz keep their bands in 8 bits. 200 Hz lies below the first edge of 300 Hz, in band
    // 0.
    const Case cases[] = {
        {"format=S16LE,channels=2", 200, 0, 2, 16, 1024},
        {"format=S16LE,channels=2", 1000, 4, 2, 16, 1024},
        {"format=S16LE,channels=2", 4000, 9, 2, 16, 1024},
        {"format=S16LE,channels=2", 10000, 13, 2, 16, 1024},
        {"format=S16LE,channels=1", 1000, 4, 1, 16, 1024},
        {"format=U8,channels=1", 4000, 9, 1, 8, 1024},
        {"format=U8,channels=2", 10000, 13, 2, 8, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caps) + " " + std::to_string(c.hz) + " Hz");
        // The block outlives the pipeline of each case. Starting from zero makes the wait below
        // end on sound of this case and not on values of an earlier one.
        std::memset(frame().left_bands, 0, sizeof(frame().left_bands));
        frame().left_energy.store(0.0f);
        Pipeline p("audiotestsrc freq=" + std::to_string(c.hz) + " ! audio/x-raw,rate=44100," + c.caps +
                   " ! audiotap name=tap ! fakesink sync=true");
        // With sync=true the sink takes buffers at the speed of the clock, as a sound card would,
        // so the analysis has real time in which to find the slot being heard.
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
        ASSERT_TRUE(WaitForSound());
        EXPECT_EQ(LoudestBand(frame().left_bands), c.band);
        EXPECT_EQ(LoudestBand(frame().right_bands), c.band);

        const WaveFormatEx& w = frame().format;
        // Bytes per frame: 2 * 16 / 8 = 4 gives 176400 bytes a second, while 8-bit mono has 1 byte
        // and 44100.
        const uint16_t align = c.channels * c.bits / 8;
        EXPECT_EQ(w.format_tag.load(), 1);
        EXPECT_EQ(w.channels.load(), c.channels);
        EXPECT_EQ(w.samples_per_sec.load(), 44100u);
        EXPECT_EQ(w.avg_bytes_per_sec.load(), 44100u * align);
        EXPECT_EQ(w.block_align.load(), align);
        EXPECT_EQ(w.bits_per_sample.load(), c.bits);
        EXPECT_EQ(w.extra_size.load(), 0);

        // audiotestsrc sends 1024 frames a buffer: one slot each.
        EXPECT_FLOAT_EQ(frame().full_scale_energy.load(), c.frames * (c.bits == 16 ? 1073741824.0f : 16384.0f));
        // Per frame this is half the greatest amplitude, 32768 / 2 or 128 / 2.
        EXPECT_FLOAT_EQ(frame().full_scale_band.load(), c.frames * (c.bits == 16 ? 16384.0f : 64.0f));
        // The default volume 0.8: a sine's mean square is 0.32 of full scale.
        EXPECT_NEAR(frame().left_energy.load() / frame().full_scale_energy.load(), 0.32f, 0.02f);
    }
}

TEST_F(AudioPipelineTest, LeftOnlySignalReachesOnlyTheLeftFields) {
    // A mono tone is turned into stereo with everything on the left, and the tap comes after that
    // step, so it sees a right channel that is silent.
    Pipeline p(
        "audiotestsrc freq=1000 ! audio/x-raw,format=S16LE,rate=44100,channels=1 ! audiopanorama panorama=-1 "
        "method=simple ! audio/x-raw,format=S16LE,channels=2 ! audiotap name=tap ! fakesink sync=true");
    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    ASSERT_TRUE(WaitForSound());
    EXPECT_GT(frame().left_energy.load(), 1e10f);
    // The right side is compared with the left and not with exact zero, a millionth for the energy
    // and a thousandth for the band.
    EXPECT_LT(frame().right_energy.load(), frame().left_energy.load() * 1e-6f);
    EXPECT_GT(frame().left_bands[4].load(), 1e5f);
    EXPECT_LT(frame().right_bands[4].load(), frame().left_bands[4].load() * 1e-3f);
}

TEST_F(AudioPipelineTest, FloatInputFailsToNegotiate) {
    // The filter starts without caps and gets the float format only after the pad has been asked
    // about it directly. The refusal is thus checked twice, at the pad and in a running pipeline.
    Pipeline p("audiotestsrc ! capsfilter name=only ! audiotap name=tap ! fakesink");
    GstCaps* float_caps = gst_caps_from_string("audio/x-raw,format=F32LE,rate=44100,channels=2,layout=interleaved");
    GstPad* sink = gst_element_get_static_pad(p.Tap(), "sink");
    EXPECT_FALSE(gst_pad_query_accept_caps(sink, float_caps));
    gst_object_unref(sink);
    g_object_set(p.Get("only"), "caps", float_caps, nullptr);
    gst_caps_unref(float_caps);
    // The result of the change is not looked at, because the failure may come up only later in the
    // streaming thread. The error message on the bus is what counts.
    p.Set(GST_STATE_PLAYING);
    EXPECT_NE(p.WaitForMessage(GST_MESSAGE_ERROR), "");
    // Nothing was negotiated, so neither a format nor an analysis may have reached the block.
    EXPECT_EQ(frame().format.format_tag.load(), 0);
    EXPECT_EQ(frame().analysis_tick.load(), 0u);
}

// Follows one tap through playing, pausing, playing again and shutting down. A pause silences the
// levels but keeps the format in the block; the NULL state removes the format as well.
TEST_F(AudioPipelineTest, PausingPublishesOneSilentAnalysisAndShutdownClears) {
    Pipeline p("audiotestsrc ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! audiotap name=tap ! "
               "fakesink sync=true");
    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    ASSERT_TRUE(WaitForSound());
    ASSERT_TRUE(p.Set(GST_STATE_PAUSED));
    ASSERT_TRUE(WaitFor([&] { return frame().left_energy.load() == 0.0f; }));
    // The first zero seen may come from a step that began just before the pause; the silent
    // analysis of the pause itself follows within one period.
    std::this_thread::sleep_for(60ms);
    const Tick silent_at = frame().analysis_tick.load();
    // Long enough for several further analyses if the pause did not stop them.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frame().analysis_tick.load(), silent_at);  // one silent analysis, then nothing
    EXPECT_FLOAT_EQ(frame().right_energy.load(), 0.0f);
    EXPECT_FLOAT_EQ(frame().left_bands[0].load(), 0.0f);
    EXPECT_EQ(frame().raw_audio[100], 0);
    EXPECT_EQ(frame().format.format_tag.load(), 1);

    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    // The levels were zero during the pause, so this wait shows that analysis starts again.
    ASSERT_TRUE(WaitForSound());
    // The step down to NULL has finished when this returns, so the cleared fields can be checked
    // without waiting.
    ASSERT_TRUE(p.Set(GST_STATE_NULL));
    EXPECT_EQ(frame().format.format_tag.load(), 0);
    EXPECT_FLOAT_EQ(frame().left_energy.load(), 0.0f);
    EXPECT_FLOAT_EQ(frame().left_bands[4].load(), 0.0f);
    EXPECT_EQ(frame().raw_audio[100], 0);
    EXPECT_EQ(frame().player_minor.load(), 1);  // the player's fields are the player's
}

TEST_F(AudioPipelineTest, PlayerMinorVersionZeroStopsAllAnalysis) {
    Pipeline p("audiotestsrc ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! audiotap name=tap ! "
               "fakesink sync=true");
    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    ASSERT_TRUE(WaitForSound());
    // Takes the player away while audio flows. The tap then stops writing and clears nothing, in
    // contrast to a pause or a shutdown.
    frame().player_minor.store(0);
    std::this_thread::sleep_for(40ms);  // an analysis already under way may still land
    const Tick tick = frame().analysis_tick.load();
    const float left = frame().left_energy.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frame().analysis_tick.load(), tick);
    EXPECT_FLOAT_EQ(frame().left_energy.load(), left);  // the last values stay
}

TEST_F(AudioPipelineTest, StateAndPeerProperties) {
    Pipeline p("audiotestsrc name=src ! audiotap name=tap ! fakesink sync=true");
    GstElement* tap = p.Tap();
    // The property is 0 when stopped, 1 when paused and 2 while playing. The initial -1 would
    // remain if the element did not supply a value.
    auto state = [&] {
        gint value = -1;
        g_object_get(tap, "state", &value, nullptr);
        return value;
    };
    EXPECT_EQ(state(), 0);
    ASSERT_TRUE(p.Set(GST_STATE_PAUSED));
    EXPECT_EQ(state(), 1);
    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    EXPECT_EQ(state(), 2);

    // The peer is the pad that feeds the tap, so its parent must be the source element. Both calls
    // hand out references, which are released below.
    GstPad* peer = nullptr;
    g_object_get(tap, "peer", &peer, nullptr);
    ASSERT_NE(peer, nullptr);
    GstElement* upstream = gst_pad_get_parent_element(peer);
    EXPECT_STREQ(GST_OBJECT_NAME(upstream), "src");
    gst_object_unref(upstream);
    gst_object_unref(peer);
}

TEST_F(AudioPipelineTest, PreferredFormatChoosesTheNegotiatedFormat) {
    Pipeline p("audiotestsrc ! audiotap name=tap ! fakesink sync=true");
    // Set before the pipeline starts, so the first negotiation already has to follow it. The
    // source could deliver many formats; the preference alone decides for 8-bit mono at 22050 Hz.
    SetPreferredFormat(p.Tap(), "audio/x-raw,format=U8,channels=1,rate=22050,layout=interleaved");
    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    ASSERT_TRUE(WaitForSound());
    EXPECT_EQ(frame().format.bits_per_sample.load(), 8);
    EXPECT_EQ(frame().format.channels.load(), 1);
    EXPECT_EQ(frame().format.samples_per_sec.load(), 22050u);
}

TEST_F(AudioPipelineTest, PreferredFormatSetWhileLinkedRenegotiates) {
    Pipeline p("audiotestsrc ! audiotap name=tap ! fakesink sync=true");
    SetPreferredFormat(p.Tap(), "audio/x-raw,format=S16LE,channels=2,rate=44100");
    // In the paused state a first buffer has already passed, so a format is agreed and the new
    // preference has to replace it.
    ASSERT_TRUE(p.Set(GST_STATE_PAUSED));
    ASSERT_TRUE(WaitFor([&] { return frame().format.bits_per_sample.load() == 16; }));
    SetPreferredFormat(p.Tap(), "audio/x-raw,format=U8,channels=1,rate=11025");
    EXPECT_EQ(PreferredFormat(p.Tap()).find("U8") != std::string::npos, true);
    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    // The new format reaches the block only with the renegotiation in the streaming thread, hence
    // the wait.
    EXPECT_TRUE(WaitFor([&] { return frame().format.bits_per_sample.load() == 8; }));
    EXPECT_EQ(frame().format.samples_per_sec.load(), 11025u);
    // No error may follow within a tenth of a second; the empty text means that no such message
    // came.
    EXPECT_EQ(p.WaitForMessage(GST_MESSAGE_ERROR, 100 * GST_MSECOND), "");
}

TEST_F(AudioPipelineTest, PreferredFormatThatAPeerCannotDoIsRefused) {
    struct Case { const char* pipeline; const char* preferred; const char* warning; };
    // Each case has another party that cannot go along. The filter before the tap fixes the rate
    // at 44100 Hz, the one behind it fixes two channels, and in the last case the tap itself does
    // not take float samples.
    const Case cases[] = {
        {"audiotestsrc ! audio/x-raw,rate=44100 ! audiotap name=tap ! fakesink",
         "audio/x-raw,format=S16LE,channels=2,rate=8000", "Upstream filter cannot provide this type"},
        {"audiotestsrc ! audiotap name=tap ! audio/x-raw,channels=2 ! fakesink",
         "audio/x-raw,format=S16LE,channels=1,rate=44100", "Downstream filter cannot accept this type"},
        {"audiotestsrc ! audiotap name=tap ! fakesink", "audio/x-raw,format=F32LE,channels=2,rate=44100",
         "This filter cannot accept this type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        Pipeline p(c.pipeline);
        // Paused, because a preference is refused for another reason while playing.
        ASSERT_TRUE(p.Set(GST_STATE_PAUSED));
        SetPreferredFormat(p.Tap(), c.preferred);
        EXPECT_EQ(p.WaitForMessage(GST_MESSAGE_WARNING, GST_SECOND), c.warning);
        // A refused format is not kept: the property reads as if it had never been set.
        EXPECT_EQ(PreferredFormat(p.Tap()), "none");
    }
}

TEST_F(AudioPipelineTest, PreferredFormatCannotChangeWhilePlaying) {
    Pipeline p("audiotestsrc ! audiotap name=tap ! fakesink sync=true");
    SetPreferredFormat(p.Tap(), "audio/x-raw,format=S16LE,channels=2,rate=44100");
    // Kept as text, so that each refused change can be compared with the value from before.
    const std::string before = PreferredFormat(p.Tap());
    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    SetPreferredFormat(p.Tap(), "audio/x-raw,format=U8,channels=1,rate=44100");
    EXPECT_EQ(p.WaitForMessage(GST_MESSAGE_WARNING, GST_SECOND), "The preferred format cannot be changed while playing");
    EXPECT_EQ(PreferredFormat(p.Tap()), before);
    SetPreferredFormat(p.Tap(), nullptr);  // a reset is a change too
    EXPECT_EQ(PreferredFormat(p.Tap()), before);
    // Back in the paused state the same reset is accepted.
    ASSERT_TRUE(p.Set(GST_STATE_PAUSED));
    SetPreferredFormat(p.Tap(), nullptr);
    EXPECT_EQ(PreferredFormat(p.Tap()), "none");
}

TEST_F(AudioPipelineTest, HostileBlockContentDoesNotStopThePassThrough) {
    // Another party scribbles over the format and the window fields while audio flows.
    Pipeline p("audiotestsrc num-buffers=40 ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! audiotap name=tap ! "
               "fakesink sync=true");
    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    ASSERT_TRUE(WaitForSound());
    // Window figures near the 32-bit limit and a format with 9 channels and 0 bits are values that
    // the tap itself does not write. The stream still has to end normally, which takes about a
    // second for 40 buffers of 1024 frames.
    frame().window_length.store(0xFFFFFFFF);
    frame().window_count.store(0xFFFFFFF0);
    frame().format.channels.store(9);
    frame().format.bits_per_sample.store(0);
    EXPECT_EQ(p.WaitForMessage(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), 5 * GST_SECOND),
              "eos");
}

namespace {

// Adds one checksum per buffer to the vector given as `data`. It begins with the size and
// multiplies at every byte, so a change of length, order or content gives another sum; unsigned
// overflow simply wraps round.
GstPadProbeReturn RecordBufferSum(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        uint64_t sum = map.size;
        for (size_t i = 0; i < map.size; ++i) sum = sum * 31 + map.data[i];
        static_cast<std::vector<uint64_t>*>(data)->push_back(sum);
        gst_buffer_unmap(buffer, &map);
    }
    // This answer lets the buffer go on its way.
    return GST_PAD_PROBE_OK;
}

}  // namespace

TEST_F(AudioPipelineTest, AudioPassesThroughUnchanged) {
    Pipeline p("audiotestsrc wave=pink-noise num-buffers=30 ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! "
               "audiotap name=tap ! fakesink");
    std::vector<uint64_t> in, out;
    // One probe sits before the tap and one behind it, so both lists describe the same buffers on
    // their way in and out.
    GstPad* sink = gst_element_get_static_pad(p.Tap(), "sink");
    GstPad* src = gst_element_get_static_pad(p.Tap(), "src");
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, RecordBufferSum, &in, nullptr);
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, RecordBufferSum, &out, nullptr);
    gst_object_unref(sink);
    gst_object_unref(src);
    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    // The end of the stream is awaited before the lists are read, since the streaming thread adds
    // to them until then.
    ASSERT_EQ(p.WaitForMessage(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)), "eos");
    EXPECT_EQ(in.size(), 30u);
    // Equal lists mean the same number of buffers, in the same order and with the same bytes.
    EXPECT_EQ(in, out);
}

// Every interleaved integer PCM format passes through untouched, whatever its channel count;
// 16-bit and 8-bit with one or two channels are measured, the others leave no levels behind.
TEST_F(AudioPipelineTest, EveryIntegerFormatPassesThroughMeasuredOrNot) {
    struct Case { const char* format; int channels; bool measured; };
    const Case cases[] = {
        {"S16LE", 2, true},  {"U8", 1, true},     {"S24LE", 2, false}, {"S32LE", 2, false},
        {"S16LE", 3, false}, {"S16LE", 6, false}, {"S24_32LE", 1, false}, {"S8", 2, false},
        {"U16LE", 2, false}, {"S16BE", 2, false},
    };
    for (const Case& c : cases) {
        const std::string caps = std::string("audio/x-raw,format=") + c.format + ",rate=44100,channels=" +
                                 std::to_string(c.channels);
        SCOPED_TRACE(caps);
        // Left behind by an earlier measured format: the levels of a format not measured are cleared.
        frame().left_energy.store(123.0f);
        // 25 buffers of 1024 frames last about 0.58 s at the speed of the clock, so the 400 ms
        // spent looking for levels below fall within the playing time.
        Pipeline p("audiotestsrc wave=pink-noise num-buffers=25 ! " + caps + " ! audiotap name=tap ! fakesink sync=true");
        std::vector<uint64_t> in, out;
        GstPad* sink = gst_element_get_static_pad(p.Tap(), "sink");
        GstPad* src = gst_element_get_static_pad(p.Tap(), "src");
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, RecordBufferSum, &in, nullptr);
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, RecordBufferSum, &out, nullptr);
        gst_object_unref(sink);
        gst_object_unref(src);
        ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
        bool measured_while_playing = false;
        // The result is not used: for a format that is not measured the wait is expected to run
        // out. The flag set inside tells the two outcomes apart.
        WaitFor([&] {
            // The channel count must be that of this case, and the planted 123 does not count as a
            // measurement.
            if (frame().format.channels.load() == c.channels && frame().left_energy.load() > 0.0f &&
                frame().left_energy.load() != 123.0f) {
                measured_while_playing = true;
            }
            return measured_while_playing;
        }, 400ms);
        ASSERT_EQ(p.WaitForMessage(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)), "eos");
        EXPECT_EQ(in.size(), 25u);
        EXPECT_EQ(in, out);
        EXPECT_EQ(measured_while_playing, c.measured);
        if (!c.measured) {
            // A format that is not measured is not announced either, and the planted level has
            // been cleared.
            EXPECT_EQ(frame().format.format_tag.load(), 0);
            EXPECT_EQ(frame().left_energy.load(), 0.0f);
        }
    }
}

// A block of another version belongs to an incompatible program: the tap leaves it alone and
// still passes the audio on.
TEST(AudioPipelineWithoutBlock, IncompatibleBlockIsLeftAloneAndAudioFlows) {
    InitGstreamerOnce();
    PrivateAudioEnvironment environment;
    SharedFrameHandle other;
    ASSERT_TRUE(OpenSharedFrame(other));
    // Changed before the pipeline exists, so the tap meets the foreign version when it first opens
    // the block.
    other.frame->version.store(13);
    other.frame->player_minor.store(1);
    Pipeline p("audiotestsrc num-buffers=20 ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! audiotap name=tap ! "
               "fakesink sync=true");
    ASSERT_TRUE(p.Set(GST_STATE_PLAYING));
    // Audio reaches its end without any analysis.
    EXPECT_EQ(p.WaitForMessage(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)), "eos");
    EXPECT_EQ(other.frame->version.load(), 13u);
    EXPECT_EQ(other.frame->analysis_tick.load(), 0u);
    EXPECT_EQ(other.frame->format.format_tag.load(), 0);
    CloseSharedFrame(other);
}

namespace {

// The programs are looked for in the folder named by MANDRA_TEST_BIN, or in the current folder
// when it is not set.
std::string ListenBinary() {
    const char* bin = std::getenv("MANDRA_TEST_BIN");
    return std::string(bin != nullptr ? bin : ".") + "/mandra-listen";
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& output_file) {
    return child_process::SpawnWithOutputFile(args, output_file);
}

// Exit status, or -1 when the process does not end in time (it is then killed).
int WaitForExit(pid_t pid, std::chrono::milliseconds limit = 5000ms) {
    return child_process::WaitOrKill(pid, static_cast<int>(limit.count()));
}

// A file that cannot be opened reads as an empty text, so this can also be used inside failure
// messages.
std::string ReadFile(const std::filesystem::path& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// Lowest byte first, as RIFF files store their numbers.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
std::string Chunk(const char* tag, std::string body) {
    // Chunks begin at even positions, so a body of odd length gets a zero byte: "Mandra Tests"
    // with its closing zero has 13 bytes and becomes 14.
    if (body.size() % 2 != 0) body.push_back('\0');
    std::string out(tag, 4);
    PutU32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

// A 44 100 Hz 16-bit stereo WAV file of a 1 kHz tone, with title, artist and album.
bool WriteTaggedWav(const std::filesystem::path& path, double seconds) {
    const uint32_t rate = 44100;
    std::string fmt;
    // The fields follow in fixed order: PCM, two channels, the rate, 44100 * 4 = 176400 bytes a
    // second, 4 bytes a frame, 16 bits a sample.
    PutU16(fmt, 1);
    PutU16(fmt, 2);
    PutU32(fmt, rate);
    PutU32(fmt, rate * 4);
    PutU16(fmt, 4);
    PutU16(fmt, 16);
    // In an INFO list INAM is the title, IART the artist and IPRD the album. These are the texts
    // that the player has to put into the three track fields.
    const std::string info = std::string("INFO") + Chunk("INAM", std::string("Test Tone") + '\0') +
                             Chunk("IART", std::string("Mandra Tests") + '\0') + Chunk("IPRD", std::string("Signals") + '\0');
    std::string samples;
    const int frames = static_cast<int>(seconds * rate);
    for (int i = 0; i < frames; ++i) {
        // Both channels get the same sample, 8000 at most, which is about a quarter of full scale.
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 1000 * i / rate));
        PutU16(samples, static_cast<uint16_t>(v));
        PutU16(samples, static_cast<uint16_t>(v));
    }
    const std::string body = std::string("WAVE") + Chunk("fmt ", fmt) + Chunk("LIST", info) + Chunk("data", samples);
    std::string file = "RIFF";
    PutU32(file, static_cast<uint32_t>(body.size()));
    file += body;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The file is closed even after a failed write, and closing counts too, because the last
    // buffered bytes are written only then.
    return std::fclose(f) == 0 && ok;
}

// The environment comes first because the output path is made from its home folder and the block
// is opened inside it. The tests watch this block from outside while mandra-listen runs as a
// process of its own.
struct ListenTest : ::testing::Test {
    PrivateAudioEnvironment environment;
    SharedFrameHandle block;  // a saver's view: no player fields of its own
    std::filesystem::path output = environment.home() / "listen.out";

    void SetUp() override {
        InitGstreamerOnce();
        ASSERT_TRUE(OpenSharedFrame(block));
    }
    void TearDown() override { CloseSharedFrame(block); }
    SpectrumFrame& frame() { return *block.frame; }
};

}  // namespace

TEST_F(ListenTest, PlaysAFileAsTheCompanionPlayerAndLeavesOnRequest) {
    const auto wav = environment.home() / "tone.wav";
    ASSERT_TRUE(WriteTaggedWav(wav, 4.0));
    // The output goes to a file, so that a failed check can show what the program said.
    const pid_t pid = Spawn({ListenBinary(), "--quiet", "--silent", wav.string()}, output.string());
    ASSERT_GT(pid, 0);

    EXPECT_TRUE(WaitFor([&] { return frame().sound_arriving.load() == 1; })) << ReadFile(output);
    EXPECT_NE(frame().player_minor.load(), 0);
    // The texts come from the tags in the file and may arrive after the sound does, so the title
    // is awaited; the other two are set along with it.
    EXPECT_TRUE(WaitFor([&] { return LoadText(frame().track_a) == "Test Tone"; })) << LoadText(frame().track_a);
    EXPECT_EQ(LoadText(frame().track_b), "Mandra Tests");
    EXPECT_EQ(LoadText(frame().track_c), "Signals");
    EXPECT_NE(frame().track_change.load(), 0u);
    const Tick tick = frame().analysis_tick.load();
    // Lets further analyses go by, so that the format and bands below come from steady sound and
    // not from the first moments.
    EXPECT_TRUE(WaitFor([&] { return frame().analysis_tick.load() - tick >= 40; }));
    EXPECT_EQ(frame().format.bits_per_sample.load(), 16);
    EXPECT_EQ(LoudestBand(frame().left_bands), 4);  // 1 kHz
    // What the saver's sound sources make of it, against full scale: the 8000-amplitude sine has
    // a mean square of (8000 / 32768)^2 / 2; band 4 ("1KHz") stands out.
    GainState gain;
    EXPECT_NEAR(SoundLevel(frame(), gain, false, 3), 0.0298f, 0.003f);
    // Source numbers from 6 on stand for the bands here: 6 + 4 is the band of the 1 kHz tone and 6
    // + 12 one far away from it.
    EXPECT_GT(SoundLevel(frame(), gain, false, 6 + 4), 10 * SoundLevel(frame(), gain, false, 6 + 12));

    // The request goes through the shared block, without a signal. The player has to take it,
    // which sets it back to 0, then clear its fields and end with status 0.
    frame().request_player_close.store(1);
    EXPECT_EQ(WaitForExit(pid), 0) << ReadFile(output);
    EXPECT_EQ(frame().request_player_close.load(), 0);
    EXPECT_EQ(frame().sound_arriving.load(), 0);
    EXPECT_EQ(frame().player_minor.load(), 0);
    // The format belongs to the tap inside the player and goes when its pipeline shuts down.
    EXPECT_EQ(frame().format.format_tag.load(), 0);
    EXPECT_EQ(LoadText(frame().track_a), "");
}

TEST_F(ListenTest, OnlyOnePlayerAtATime) {
    const auto wav = environment.home() / "tone.wav";
    ASSERT_TRUE(WriteTaggedWav(wav, 3.0));
    const pid_t first = Spawn({ListenBinary(), "--quiet", "--silent", wav.string()}, output.string());
    ASSERT_GT(first, 0);
    // The second player is started only when the first is known to be playing, so it is clear
    // which of them must give way.
    ASSERT_TRUE(WaitFor([&] { return frame().sound_arriving.load() == 1; })) << ReadFile(output);
    const auto second_output = environment.home() / "second.out";
    // It writes to a file of its own, so its message cannot mix with the output of the first.
    const pid_t second = Spawn({ListenBinary(), "--quiet", "/PPLAY"}, second_output.string());
    EXPECT_EQ(WaitForExit(second), 1);
    EXPECT_NE(ReadFile(second_output).find("already the companion player"), std::string::npos)
        << ReadFile(second_output);
    // The refused player must not touch the fields of the one that is present.
    EXPECT_EQ(frame().sound_arriving.load(), 1);  // the first one plays on
    frame().request_player_close.store(1);
    EXPECT_EQ(WaitForExit(first), 0);
}

TEST_F(ListenTest, EndsWithTheLastFile) {
    const auto wav = environment.home() / "short tone.wav";
    ASSERT_TRUE(WriteTaggedWav(wav, 0.5));
    // Two files of half a second, with a blank in the name, and no request to close: the program
    // has to end by itself after the last one.
    const pid_t pid = Spawn({ListenBinary(), "--quiet", "--silent", wav.string(), wav.string()}, output.string());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor([&] { return frame().sound_arriving.load() == 1; }));
    EXPECT_EQ(WaitForExit(pid), 0) << ReadFile(output);
    EXPECT_EQ(frame().sound_arriving.load(), 0);
}

// A file that cannot be played is skipped with a message, and the rest of the list plays on:
// nothing cuts the good file before it short (each plays to its end).
TEST_F(ListenTest, SkipsAFileThatCannotBePlayedAndPlaysOn) {
    const auto good = environment.home() / "good.wav";
    ASSERT_TRUE(WriteTaggedWav(good, 1.0));
    const auto text = environment.home() / "notes.ogg";
    std::ofstream(text) << "not a sound at all\n";
    const auto noise = environment.home() / "noise.mp3";
    {
        std::ofstream out(noise, std::ios::binary);
        // A formula instead of random numbers gives the same bytes on each run.
        for (int i = 0; i < 6000; ++i) out.put(static_cast<char>((i * 7919 + 13) % 251));
    }
    struct Case { std::vector<std::string> files; const char* skipped; };
    // The bad file stands first in one list and between good ones in the others, so both the start
    // of a list and the change from one file to the next are covered.
    const Case cases[] = {
        {{text.string(), good.string()}, "notes.ogg"},
        {{good.string(), text.string(), good.string()}, "notes.ogg"},
        {{good.string(), noise.string(), good.string()}, "noise.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipped);
        std::vector<std::string> args = {ListenBinary(), "--quiet", "--silent"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = Spawn(args, output.string());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitForExit(pid, 15000ms), 0) << ReadFile(output);
        const auto took = std::chrono::steady_clock::now() - start;
        // Every good file was heard whole: one second each.
        const int good_files = static_cast<int>(std::count(c.files.begin(), c.files.end(), good.string()));
        // A lower limit only, with 100 ms to spare: two good files must take at least 1.9 s. A bad
        // file that cut its neighbour short would bring the time below that.
        EXPECT_GE(took, good_files * 1000ms - 100ms) << ReadFile(output);
        const std::string said = ReadFile(output);
        // The message names the whole path, followed by a colon and the reason.
        EXPECT_NE(said.find("skipped " + (environment.home() / c.skipped).string() + ": "), std::string::npos) << said;
    }
    // Nothing playable at all: a failure.
    const pid_t pid = Spawn({ListenBinary(), "--quiet", "--silent", text.string()}, output.string());
    EXPECT_EQ(WaitForExit(pid), 1) << ReadFile(output);
}

TEST_F(ListenTest, ClearMessageWhenNothingCanBeOpened) {
    struct Case { std::vector<std::string> args; const char* message; };
    const Case cases[] = {
        {{"--quiet", "--silent", "/nonexistent/mandra-test.wav"}, "cannot open /nonexistent/mandra-test.wav"},
        {{"--quiet", "--device", "mandra-test-no-such-source"}, "cannot open the audio source"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--quiet", "--desktop"}, "start PulseAudio or PipeWire"},
    };
    // A server address that leads nowhere, so that no sound server is found or started.
    setenv("PULSE_SERVER", ("unix:" + (environment.home() / "no-server").string()).c_str(), 1);
    // The checks are the same for each case: the program fails, says why, and leaves no player
    // behind in the block.
    for (const Case& c : cases) {
        std::vector<std::string> args = {ListenBinary()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const pid_t pid = Spawn(args, output.string());
        ASSERT_GT(pid, 0);
        EXPECT_NE(WaitForExit(pid), 0) << c.message;
        EXPECT_NE(ReadFile(output).find(c.message), std::string::npos) << ReadFile(output);
        EXPECT_EQ(frame().player_minor.load(), 0) << c.message;
    }
    // The variable belongs to the whole test process, and later tests must not inherit the dead
    // address.
    unsetenv("PULSE_SERVER");
}

namespace {

// A sound server of the test's own, with one null output whose monitor is the default source.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const std::filesystem::path& folder) : folder_(folder) {
        const std::string server = FindProgram("pulseaudio");
        // Without the program ready_ stays false, and the test that needs the server reports it.
        if (server.empty()) return;
        std::filesystem::create_directories(folder_);
        socket_ = (folder_ / "native").string();
        // Set before the server is started, so that it and all later children inherit the address,
        // as does the pulsesink inside this process.
        setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        // The server reads its folders from the environment; keep them inside the test's folder.
        setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
        setenv("PULSE_STATE_PATH", folder_.c_str(), 1);
        setenv("PULSE_CONFIG_PATH", folder_.c_str(), 1);
        setenv("PULSE_COOKIE", (folder_ / "cookie").c_str(), 1);
        // Not run as a daemon, so that pid_ is the server itself and can be ended by the
        // destructor. It takes no default configuration, only the two modules named here, and does
        // not quit when nobody is connected.
        pid_ = Spawn({server, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                      "-L", "module-null-sink sink_name=mandra_test_output",
                      "-L", "module-native-protocol-unix auth-anonymous=1 auth-cookie-enabled=0 socket=" + socket_},
                     (folder_ / "server.log").string());
        // The socket file appears when the server begins to listen, which makes it the sign that
        // clients can connect.
        ready_ = pid_ > 0 && WaitFor([&] { return std::filesystem::exists(socket_); }, 5000ms);
    }
    ~PrivateSoundServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // A server that does not end within two seconds is killed by the wait itself, so none
            // is left running after the test.
            if (WaitForExit(pid_, 2000ms) < 0) { /* killed */ }
        }
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_RUNTIME_PATH");
        unsetenv("PULSE_STATE_PATH");
        unsetenv("PULSE_CONFIG_PATH");
        unsetenv("PULSE_COOKIE");
    }
    bool ready() const { return ready_; }

private:
    // Looks only in three fixed folders, not along PATH, and returns an empty text when no
    // executable file is found.
    static std::string FindProgram(const char* name) {
        for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
            const std::string path = std::string(dir) + "/" + name;
            if (access(path.c_str(), X_OK) == 0) return path;
        }
        return {};
    }

    std::filesystem::path folder_;
    std::string socket_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace

TEST_F(ListenTest, ListensToWhatTheDesktopPlays) {
    PrivateSoundServer server(environment.home() / "sound");
    // scripts/bootstrap.sh installs the server; a machine without it is not set up.
    ASSERT_TRUE(server.ready()) << "no PulseAudio server could be started (is the pulseaudio package installed?)";
    // Plays into the null output of the private server. Declared after the server, the pipeline is
    // gone before the server stops.
    Pipeline desktop("audiotestsrc freq=4000 ! audio/x-raw,rate=44100,channels=2 ! pulsesink");
    ASSERT_TRUE(desktop.Set(GST_STATE_PLAYING));

    const pid_t pid = Spawn({ListenBinary(), "--quiet", "--desktop"}, output.string());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor([&] { return frame().sound_arriving.load() == 1; })) << ReadFile(output);
    const Tick tick = frame().analysis_tick.load();
    // Waits through several analyses, since the recording may begin with silence before the tone
    // comes through.
    EXPECT_TRUE(WaitFor([&] { return frame().analysis_tick.load() - tick >= 60; }));
    EXPECT_EQ(LoudestBand(frame().left_bands), 9);  // 4 kHz
    EXPECT_EQ(frame().format.channels.load(), 2);
    // Sound from the desktop has no tags, so the track fields stay empty.
    EXPECT_EQ(LoadText(frame().track_a), "");

    // Ending by SIGTERM has to leave the block as clean as a request to close does: status 0 and
    // no player fields behind.
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid), 0) << ReadFile(output);
    EXPECT_EQ(frame().sound_arriving.load(), 0);
    EXPECT_EQ(frame().player_minor.load(), 0);
}

TEST_F(ListenTest, RegistersItselfAsTheCompanionPlayer) {
    // The registry holds the full path, so the relative one used to start the program is resolved
    // before comparing.
    const std::string binary = std::filesystem::canonical(ListenBinary()).string();
    auto registered = [] {
        char buffer[4096];
        // The size passed is one less than the buffer, which leaves room for a closing zero.
        // Anything but a result of 1 reads as not registered.
        return ReadRegString(kHiveLocalMachine, kPlayerMachineKey, "", buffer, sizeof buffer - 1) == 1
                   ? std::string(buffer)
                   : std::string();
    };
    pid_t pid = Spawn({ListenBinary(), "--register"}, output.string());
    ASSERT_EQ(WaitForExit(pid), 0) << ReadFile(output);
    EXPECT_EQ(registered(), binary);
    // The saver starts the player for full-screen play with " /PPLAY": listening to the desktop.
    EXPECT_EQ(PlayerArguments(registered(), true), (std::vector<std::string>{binary, "/PPLAY"}));

    // Removing the entry has to work from the same program and leave the value empty.
    pid = Spawn({ListenBinary(), "--unregister"}, output.string());
    ASSERT_EQ(WaitForExit(pid), 0) << ReadFile(output);
    EXPECT_EQ(registered(), "");
}

// End to end: what mandra-listen plays reaches the sound sources of a display the saver runs.
TEST_F(ListenTest, TheSaverSoundSourcesFollowWhatIsPlayed) {
    const auto display = environment.home() / "sound.MDR";
    std::ofstream(display, std::ios::binary)
        << "[Header]\r\nMagic=1107313153\r\nClearFirst=0\r\n[Bezier]\r\nUsed=1\r\n"
           "Speed=3 4 1 320 10\r\n"  // "Speed" follows the volume
           "[Palette]\r\nRedEffect=0\r\nGreenEffect=0\r\nBlueEffect=0\r\n";
    const std::string mandra = std::filesystem::path(ListenBinary()).parent_path() / "mandra";
    const auto render_output = environment.home() / "render.out";
    // Renders five frames in a process of its own, which opens the shared block as the saver does,
    // and returns its report.
    auto render = [&] {
        const pid_t pid = Spawn({mandra, "render", "--live-sound", "--file", display.string(), "--frames", "5",
                                 "--size", "64x48", "--stats"},
                                render_output.string());
        EXPECT_EQ(WaitForExit(pid, 10000ms), 0) << ReadFile(render_output);
        return ReadFile(render_output);
    };
    // The first run happens before any player has started and fixes what the report says without
    // sound.
    EXPECT_NE(render().find("sound: silent, sound sources oscillate"), std::string::npos) << ReadFile(render_output);

    const auto wav = environment.home() / "tone.wav";
    ASSERT_TRUE(WriteTaggedWav(wav, 4.0));
    const pid_t pid = Spawn({ListenBinary(), "--quiet", "--silent", wav.string()}, output.string());
    ASSERT_GT(pid, 0);
    // The flag alone is not enough: the energy must be there too, or the report could still show a
    // volume of nothing.
    ASSERT_TRUE(WaitFor([&] { return frame().sound_arriving.load() == 1 && frame().left_energy.load() > 0; }));
    // The file lasts four seconds, so the second run takes place while the tone is still playing.
    const std::string seen = render();
    // The tone of amplitude 8000 has a volume of about 0.03, so the figure begins with 0.0; the
    // further digits are left open.
    EXPECT_NE(seen.find("sound: arriving, sound sources follow it, volume 0.0"), std::string::npos) << seen;
    frame().request_player_close.store(1);
    EXPECT_EQ(WaitForExit(pid), 0);
}
