// mandra-listen: plays files, or listens to what the desktop plays, through the audiotap element,
// and acts as the saver's companion player in the shared block.
#include <fcntl.h>
#include <gst/gst.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "audiotap/gst_audio_tap.h"
#include "audiotap/listen/level_meter.h"
#include "audiotap/listen/listen_options.h"
#include "audiotap/listen/mpris_service.h"
#include "audiotap/listen/play_list.h"
#include "audiotap/listen/player_fields.h"
#include "audiotap/listen/registration.h"
#include "audiotap/listen/shell_extension.h"
#include "sound/spectrum_frame.h"

namespace mandra {
namespace {

// Polling five times within kArrivingForMs means that silence is noticed within about 100 ms of
// the 500 ms window closing.
constexpr guint kPollMs = 100;
constexpr int64_t kArrivingForMs = 500;  // sound counts as arriving this long after a buffer
constexpr guint kSilentFailureMs = 1000;
const char kDefaultMonitor[] = "@DEFAULT_MONITOR@";
// At 44100 Hz, 1024 frames last 1024 / 44100 s, which is 23220 microseconds. At 48000 Hz the same
// time holds about 1115 frames.
constexpr int64_t kCaptureBufferMicroseconds = 23220;

// The steady clock keeps a change of the system time from making a buffer look older or newer than
// it is. The values have no meaning as dates; the code compares them with each other.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// readlink writes no terminating NUL, so the string is built from the returned length. If the link
// cannot be read, the bare program name stands in for the path.
std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string("mandra-listen");
}

// A file name or a URI, as playbin wants it; empty with a reason when it cannot be played.
std::string ToUri(const std::string& input, std::string* error) {
    // This checks the form of the URI, not whether its target exists. A well-formed URI to a
    // missing file passes here and fails later as an error on the bus.
    if (gst_uri_is_valid(input.c_str())) return input;
    // Directories and devices fail this test as well as missing names. The empty result is what
    // makes TakeNextUri report the input and go on to the one after it.
    if (!g_file_test(input.c_str(), G_FILE_TEST_IS_REGULAR)) {
        *error = "no such file";
        return {};
    }
    GError* err = nullptr;
    // The conversion makes a relative name absolute and escapes characters that a URI cannot hold,
    // so the caller gets a complete file URI.
    gchar* uri = gst_filename_to_uri(input.c_str(), &err);
    if (uri == nullptr) {
        *error = err != nullptr ? err->message : "not a file name";
        if (err != nullptr) g_error_free(err);
        return {};
    }
    std::string result(uri);
    g_free(uri);
    return result;
}

// The last part of a URI's path, unescaped: the title of a track without tags.
std::string TitleFromUri(const std::string& uri) {
    gchar* unescaped = g_uri_unescape_string(uri.c_str(), nullptr);
    std::string text = unescaped != nullptr ? unescaped : uri;
    g_free(unescaped);
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The state of one run, owned by RunSession and passed as the data pointer to the GLib callbacks
// and the pad probe. It has to outlive them, so RunSession removes the sources and stops the
// pipeline before it returns. Apart from the atomic time stamp, the callbacks shown work on it
// from the main loop.
struct Session {
    ListenOptions options;
    SharedFrameHandle block;
    PlayerFields* fields = nullptr;

    GstElement* pipeline = nullptr;
    GstElement* tap = nullptr;
    GMainLoop* loop = nullptr;
    int exit_code = 0;
    bool meter = false;

    std::mutex inputs_mutex;  // the playlist position is also moved on the streaming thread
    size_t next_input = 0;
    std::string current_input;
    // Set once a stream has really started. It decides the exit code when the inputs run out, and
    // whether UpdateMpris has a track to describe.
    bool played_any = false;

    bool switching = false;  // the current input ended or failed; the next one is being started
    guint next_pending = 0;  // pending StartNextInput

    // Written by OnBuffer on the streaming thread and read by OnPoll on the main loop, hence
    // atomic. -1 means that no buffer has come yet.
    std::atomic<int64_t> last_buffer_ms{-1};
    TrackTexts track;
    guint failure_check = 0;  // pending OnSourceNeverStarted

    // This runs ahead of playing_input between the handover of a URI and its stream start. The
    // player controls count from playing_input, the entry that is heard.
    size_t taken_input = 0;    // the input last handed to playbin (under inputs_mutex)
    size_t playing_input = 0;  // the one whose stream started
    std::string playing_uri;
    int64_t playing_length_us = 0;  // 0 until the pipeline knows it
    // Set by Stop and cleared by a successful JumpTo. While it is set, Play starts the entry again
    // from its beginning and Pause does nothing.
    bool stopped = false;
    MprisService mpris;
};

void UpdateMpris(Session& s);

// g_main_loop_quit returns at once, so the calling callback still finishes with the session
// intact. RunSession reads exit_code after the loop has ended; of several calls the last one sets
// the code.
void Quit(Session& s, int code) {
    s.exit_code = code;
    g_main_loop_quit(s.loop);
}

// The next input that can be turned into a URI, reporting the ones that cannot.
bool TakeNextUri(Session& s, std::string* uri) {
    std::lock_guard<std::mutex> lock(s.inputs_mutex);
    while (s.next_input < s.options.inputs.size()) {
        // The position moves on before the input is tried, so an input that cannot be opened is
        // not tried again. With inputs a, b, c and next_input 1, an unreadable b leads to c:
        // taken_input becomes 2 and next_input 3.
        const std::string& input = s.options.inputs[s.next_input++];
        std::string error;
        *uri = ToUri(input, &error);
        if (!uri->empty()) {
            s.current_input = input;
            s.taken_input = s.next_input - 1;
            return true;
        }
        std::fprintf(stderr, "mandra-listen: cannot open %s: %s\n", input.c_str(), error.c_str());
    }
    return false;
}

gboolean StartNextInput(gpointer data);

// Starts the next input from its beginning; false (and nothing changed) when none is left. The
// pipeline is emptied first, and whatever its last input still had queued on the bus (a second
// error of a broken file) is dropped with it.
bool RestartWithNext(Session& s) {
    std::string uri;
    // The URI is taken before the pipeline is touched. That is what lets JumpTo fail while the
    // current entry plays on.
    if (!TakeNextUri(s, &uri)) return false;
    // A jump by the user may arrive while an automatic change is still queued. Left in place, that
    // change would fire afterwards and skip the entry just chosen.
    if (s.next_pending != 0) g_source_remove(s.next_pending);
    s.next_pending = 0;
    gst_element_set_state(s.pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(s.pipeline);
    // Flushing discards the queued messages and refuses new ones; switching it off lets the bus
    // accept those of the next input. The pipeline must already be in the NULL state, or the old
    // input could post again in between.
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_flushing(bus, FALSE);
    gst_object_unref(bus);
    // Cleared before the new start, so that an error of the new input is reported and handled
    // instead of being taken for a leftover of the old one.
    s.switching = false;
    g_object_set(s.pipeline, "uri", uri.c_str(), nullptr);
    if (gst_element_set_state(s.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::fprintf(stderr, "%smandra-listen: skipped %s: it cannot be played\n", s.meter ? "\n" : "", s.current_input.c_str());
        // With switching set, the error that the failed start may also have posted is neither
        // printed a second time nor allowed to queue a second change. The function still returns
        // true, because an input was taken and its successor is scheduled.
        s.switching = true;
        s.next_pending = g_idle_add(StartNextInput, &s);
    }
    return true;
}

// The next input after the end or the failure of one, on the main loop once the bus has been
// dealt with. Files play one after the other, each to its end, so a broken file after a good
// one never cuts the good one short.
gboolean StartNextInput(gpointer data) {
    Session& s = *static_cast<Session*>(data);
    // Cleared first because this source is already running and ends by its return value.
    // RestartWithNext would otherwise remove it, and it may store the id of a newly queued source
    // here, which must be kept.
    s.next_pending = 0;
    // Running out of inputs is a success if at least one stream started, and exit code 1 if none
    // did.
    if (!RestartWithNext(s)) Quit(s, s.played_any ? 0 : 1);
    return G_SOURCE_REMOVE;
}

// After the end or the failure of an input: the next one, or the end when none is left.
void MoveToNextInput(Session& s) {
    // A broken file can post several errors, and just the first may move the list on. The idle
    // source has a lower priority than the bus watch, so messages already waiting are handled
    // while switching still holds them back.
    if (s.switching) return;
    s.switching = true;
    s.next_pending = g_idle_add(StartNextInput, &s);
}

void UpdateTrackFromTags(Session& s, GstTagList* tags) {
    // Tags can arrive spread over several messages, so the new texts start from the known ones and
    // a missing tag keeps its earlier value. A title tag replaces the title from the play list or
    // the file name.
    TrackTexts texts = s.track;
    gchar* value = nullptr;
    if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &value)) {
        texts.title = value;
        g_free(value);
    }
    if (gst_tag_list_get_string(tags, GST_TAG_ARTIST, &value)) {
        texts.artist = value;
        g_free(value);
    }
    if (gst_tag_list_get_string(tags, GST_TAG_ALBUM, &value)) {
        texts.album = value;
        g_free(value);
    }
    s.track = texts;
    s.fields->SetTrack(texts);
    UpdateMpris(s);
}

// Stream start is the point where the input handed over becomes the one that plays. The texts of
// the previous track are replaced here, before the tags of the new one are merged in by
// UpdateTrackFromTags.
void OnNewStream(Session& s) {
    if (s.options.job != ListenOptions::Job::Play) return;
    s.played_any = true;
    {
        std::lock_guard<std::mutex> lock(s.inputs_mutex);
        s.playing_input = s.taken_input;
    }
    gchar* uri = nullptr;
    g_object_get(s.pipeline, "current-uri", &uri, nullptr);
    // The title list may be shorter than the input list, so the index is checked. The title from
    // the play list comes first, then the file name, then an empty text if the pipeline gives no
    // URI.
    const std::string& listed = s.playing_input < s.options.input_titles.size() ? s.options.input_titles[s.playing_input]
                                                                                 : std::string();
    s.track = TrackTexts{!listed.empty() ? listed : uri != nullptr ? TitleFromUri(uri) : std::string(), {}, {}};
    s.playing_uri = uri != nullptr ? uri : "";
    // Zero makes UpdateMpris ask the pipeline for the length again; otherwise the length of the
    // previous track would stay.
    s.playing_length_us = 0;
    g_free(uri);
    s.fields->SetTrack(s.track);
    UpdateMpris(s);
}

const char kNoSoundServerAdvice[] =
    "mandra-listen: no sound server answers: start PulseAudio or PipeWire (with its PulseAudio server),\n"
    "  or give mandra-listen files to play: mandra-listen FILE...\n";

// The capture source's failure to reach any sound server (rather than a missing source).
bool NoSoundServer(const GError* err) {
    // The resource error domain also covers a missing or busy source, so the message text has to
    // tell the cases apart. The advice depends on the wording used by the capture element.
    return err != nullptr && err->domain == GST_RESOURCE_ERROR && err->message != nullptr &&
           std::strstr(err->message, "Failed to connect") != nullptr;
}

// Runs on the main loop through the bus watch. In the Desktop job an error or the end of the
// stream ends the program; in the Play job both lead to the next input.
gboolean OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    Session& s = *static_cast<Session*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* err = nullptr;
            gst_message_parse_error(message, &err, nullptr);
            const std::string what = s.options.job == ListenOptions::Job::Desktop
                                         ? "cannot open the audio source \"" +
                                               (s.options.device.empty() ? std::string(kDefaultMonitor)
                                                                         : s.options.device) +
                                               "\""
                                         : s.current_input;
            if (s.options.job == ListenOptions::Job::Desktop) {
                // The level meter leaves the cursor on its own line, so a line break comes first
                // when the meter is on.
                std::fprintf(stderr, "%smandra-listen: %s: %s\n", s.meter ? "\n" : "", what.c_str(),
                             err != nullptr ? err->message : "error");
                if (NoSoundServer(err)) std::fputs(kNoSoundServerAdvice, stderr);
                if (err != nullptr) g_error_free(err);
                Quit(s, 1);
                break;
            }
            // While a change is queued, further errors belong to an input that has already been
            // reported.
            if (!s.switching) {
                std::fprintf(stderr, "%smandra-listen: skipped %s: %s\n", s.meter ? "\n" : "",
                             what.c_str(), err != nullptr ? err->message : "error");
            }
            if (err != nullptr) g_error_free(err);
            MoveToNextInput(s);
            break;
        }
        case GST_MESSAGE_EOS:
            if (s.options.job == ListenOptions::Job::Desktop) {
                Quit(s, 0);
            } else {
                MoveToNextInput(s);
            }
            break;
        case GST_MESSAGE_STREAM_START:
            OnNewStream(s);
            break;
        case GST_MESSAGE_TAG: {
            GstTagList* tags = nullptr;
            // The parse call hands over a reference to the tag list, so it is released here in
            // both jobs.
            gst_message_parse_tag(message, &tags);
            if (s.options.job == ListenOptions::Job::Play) UpdateTrackFromTags(s, tags);
            gst_tag_list_unref(tags);
            break;
        }
        default:
            break;
    }
    // TRUE keeps the watch installed; RunSession removes it by its id after the loop.
    return TRUE;
}

gboolean OnPoll(gpointer data) {
    Session& s = *static_cast<Session*>(data);
    if (s.fields->TakeCloseRequest()) {
        Quit(s, 0);
        return G_SOURCE_CONTINUE;  // removed with the loop
    }
    GstState state = GST_STATE_NULL;
    // A timeout of zero returns the present state at once, so the main loop does not wait for a
    // state change in progress.
    gst_element_get_state(s.pipeline, &state, nullptr, 0);
    const int64_t last = s.last_buffer_ms.load();
    // With the last buffer at 10000 ms, a poll at 10400 still counts as arriving and one at 10500
    // does not. The state test drops the flag at the first poll after a pause, without waiting for
    // the window to close.
    s.fields->SetArriving(state == GST_STATE_PLAYING && last >= 0 && NowMs() - last < kArrivingForMs);
    UpdateMpris(s);  // a state change or a length that has become known
    if (s.meter) {
        // The carriage return redraws the meter over itself, and without a line break the output
        // needs an explicit flush.
        std::fprintf(stdout, "\r%s", FormatLevelMeter(*s.block.frame).c_str());
        std::fflush(stdout);
    }
    return G_SOURCE_CONTINUE;
}

gboolean OnSourceNeverStarted(gpointer data) {
    Session& s = *static_cast<Session*>(data);
    GstState state = GST_STATE_NULL;
    gst_element_get_state(s.pipeline, &state, nullptr, 0);
    // GStreamer orders its states NULL, READY, PAUSED, PLAYING, so this holds while the source has
    // not got past READY.
    if (state < GST_STATE_PAUSED) {
        std::fprintf(stderr, "mandra-listen: cannot open the audio source\n");
        Quit(s, 1);
    }
    // This timer ends by its return value. A stale id would make RunSession remove a source that
    // no longer exists.
    s.failure_check = 0;
    return G_SOURCE_REMOVE;
}

// The bus interfaces the desktop's media keys reach, and the window the media-key hook posts to.
void StartPlayerServices(Session& s, PlayerControl& control, ShellExtension& shell) {
    std::string error;
    // Playback goes on without the bus, and --quiet also hides this message.
    if (!s.mpris.Start(control, PlayerState{}, &error) && !s.options.quiet) {
        std::fprintf(stderr, "mandra-listen: no media keys: %s\n", error.c_str());
    }
    // The process id stands in for a window handle. MprisService::Start builds its bus name from
    // the same number, so the two have to stay in step.
    const uint32_t window = static_cast<uint32_t>(getpid());
    if (shell.Load(ExecutablePath(), &error)) shell.SetPlayerWindow(window, window);
}

gboolean OnSignal(gpointer data) {
    // GLib delivers the signal through the main loop, not inside a signal handler, so ordinary
    // calls are allowed here. The source stays installed because RunSession removes it by id.
    Quit(*static_cast<Session*>(data), 0);
    return G_SOURCE_CONTINUE;
}

// Runs on the streaming thread for each buffer or buffer list, so it does no more than store the
// time. GST_PAD_PROBE_OK passes the data on unchanged.
GstPadProbeReturn OnBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
    static_cast<Session*>(data)->last_buffer_ms.store(NowMs());
    return GST_PAD_PROBE_OK;
}

GstElement* MakeElement(const char* factory, const char* package) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (e == nullptr) std::fprintf(stderr, "mandra-listen: the GStreamer element %s is missing (%s)\n", factory, package);
    return e;
}

GstElement* MakeTap() {
    // The element is created straight from its type, so it needs no installed plugin and no entry
    // in the registry.
    return GST_ELEMENT(g_object_new(MANDRA_TYPE_AUDIO_TAP, "name", "audiotap", nullptr));
}

// playbin with "audioconvert ! audiotap" as its audio filter.
bool BuildPlayer(Session& s) {
    GstElement* playbin = MakeElement("playbin", "gstreamer1.0-plugins-base");
    GstElement* convert = MakeElement("audioconvert", "gstreamer1.0-plugins-base");
    // Both elements are created before the test, so that one run can name both missing packages.
    if (playbin == nullptr || convert == nullptr) return false;
    s.tap = MakeTap();
    GstElement* filter = gst_bin_new("measure");
    gst_bin_add_many(GST_BIN(filter), convert, s.tap, nullptr);
    gst_element_link(convert, s.tap);
    GstPad* sink = gst_element_get_static_pad(convert, "sink");
    GstPad* src = gst_element_get_static_pad(s.tap, "src");
    // playbin takes one element with a sink and a src pad as its filter. The ghost pads give the
    // bin these two, leading to the input of the converter and the output of the tap. They hold
    // their own references, so the local ones are released.
    gst_element_add_pad(filter, gst_ghost_pad_new("sink", sink));
    gst_element_add_pad(filter, gst_ghost_pad_new("src", src));
    gst_object_unref(sink);
    gst_object_unref(src);

    // The flags leave out video and subtitles. Soft volume lets playbin scale the samples itself,
    // so the volume property does not depend on the sink.
    gst_util_set_object_arg(G_OBJECT(playbin), "flags", "audio+soft-volume");
    g_object_set(playbin, "audio-filter", filter, nullptr);
    if (s.options.silent) {
        GstElement* sink_element = MakeElement("fakesink", "gstreamer1.0-tools");
        if (sink_element == nullptr) return false;
        // Without sync, fakesink would take the data as fast as it is decoded and a file would
        // rush past; with it, the sink waits for the clock.
        g_object_set(sink_element, "sync", TRUE, nullptr);
        g_object_set(playbin, "audio-sink", sink_element, nullptr);
    }
    // Stored before the first input is looked up, so that RunSession also releases the pipeline
    // when no input can be opened.
    s.pipeline = playbin;

    std::string uri;
    if (!TakeNextUri(s, &uri)) {
        std::fprintf(stderr, "mandra-listen: none of the files can be opened\n");
        return false;
    }
    g_object_set(playbin, "uri", uri.c_str(), nullptr);
    return true;
}

// The capture source ! audioconvert ! audiotap ! fakesink.
bool BuildListener(Session& s) {
    GstElement* source = MakeElement("pulsesrc", "gstreamer1.0-pulseaudio");
    GstElement* convert = MakeElement("audioconvert", "gstreamer1.0-plugins-base");
    GstElement* sink = MakeElement("fakesink", "gstreamer1.0-tools");
    if (source == nullptr || convert == nullptr || sink == nullptr) {
        std::fprintf(stderr, "mandra-listen: cannot listen to the desktop\n");
        return false;
    }
    const std::string device = s.options.device.empty() ? std::string(kDefaultMonitor) : s.options.device;
    // Buffers of about 1024 frames, so that each ring slot holds a 1024-point transform's worth.
    g_object_set(source, "device", device.c_str(), "client-name", "mandra-listen", "latency-time",
                 static_cast<gint64>(kCaptureBufferMicroseconds), nullptr);
    // The capture source already delivers in real time, so the sink takes each buffer as it comes,
    // without waiting for the clock.
    g_object_set(sink, "sync", FALSE, nullptr);
    s.tap = MakeTap();
    s.pipeline = gst_pipeline_new("listen");
    // The elements must share a parent before they can be linked. The pipeline owns them from here
    // on.
    gst_bin_add_many(GST_BIN(s.pipeline), source, convert, s.tap, sink, nullptr);
    if (!gst_element_link_many(source, convert, s.tap, sink, nullptr)) {
        std::fprintf(stderr, "mandra-listen: cannot connect the audio source \"%s\"\n", device.c_str());
        return false;
    }
    return true;
}

// One companion player per shared block: a lock on an object named after the block, held for
// the life of the process. -1 with a message when another player holds it.
int TakePlayerLock(std::string* error) {
    const std::string name = SharedFrameName() + ".player";
    // The object is there for its lock and its content is not used. It may remain after the
    // program ends, since it is the lock and not the existence of the object that marks a running
    // player. Close-on-exec keeps a started program from holding the lock.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot open " + name + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        *error = name + " belongs to another user";
        close(fd);
        return -1;
    }
    // LOCK_NB makes a second player fail at once instead of waiting for the first to end. The
    // kernel drops the lock when the descriptor closes, even after a crash, so no stale lock is
    // left.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = "another mandra-listen is already the companion player";
        close(fd);
        return -1;
    }
    return fd;
}

// The media keys and the desktop's player controls.
class SessionControl final : public PlayerControl {
public:
    explicit SessionControl(Session& s) : s_(s) {}

    void Play() override {
        // Stop has given up the position, so playing again means restarting the entry; after a
        // pause the pipeline simply continues.
        if (s_.stopped) {
            JumpTo(s_.playing_input);
        } else {
            gst_element_set_state(s_.pipeline, GST_STATE_PLAYING);
        }
        UpdateMpris(s_);
    }
    void Pause() override {
        if (!s_.stopped) gst_element_set_state(s_.pipeline, GST_STATE_PAUSED);
        UpdateMpris(s_);
    }
    void PlayPause() override {
        if (Playing()) {
            Pause();
        } else {
            Play();
        }
    }
    void Stop() override {
        // READY releases the stream but keeps the pipeline usable. The flag tells Play and Pause
        // that there is nothing to resume.
        gst_element_set_state(s_.pipeline, GST_STATE_READY);
        s_.stopped = true;
        UpdateMpris(s_);
    }
    void Next() override {
        // Nothing happens at the last entry. With three inputs and entry 2 playing, 2 + 1 < 3 is
        // false.
        if (s_.playing_input + 1 < s_.options.inputs.size()) JumpTo(s_.playing_input + 1);
    }
    // From entry 2 this goes to entry 1; at entry 0 it starts that entry again.
    void Previous() override { JumpTo(s_.playing_input > 0 ? s_.playing_input - 1 : 0); }
    void SetVolume(double volume) override {
        g_object_set(s_.pipeline, "volume", volume, nullptr);
        UpdateMpris(s_);
    }
    void ToggleMute() override {
        gboolean mute = FALSE;
        g_object_get(s_.pipeline, "mute", &mute, nullptr);
        g_object_set(s_.pipeline, "mute", !mute, nullptr);
    }
    // The qualified name is needed because this method hides the free function of the same name.
    void Quit() override { mandra::Quit(s_, 0); }
    int64_t PositionMicroseconds() override {
        gint64 position = 0;
        // GStreamer counts in nanoseconds: 2500000000 becomes 2500000 microseconds. A failed query
        // gives 0.
        return gst_element_query_position(s_.pipeline, GST_FORMAT_TIME, &position) ? position / 1000 : 0;
    }

private:
    bool Playing() {
        GstState state = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(s_.pipeline, &state, &pending, 0);
        // A state change in progress counts by its target, so a second key press right after the
        // first reverses it even if the pipeline has not caught up.
        return !s_.stopped && (pending == GST_STATE_VOID_PENDING ? state : pending) == GST_STATE_PLAYING;
    }
    // Plays the entry at `index` from its start (or the next one that can be opened).
    // Nothing that can be opened from there on: the current entry plays on.
    void JumpTo(size_t index) {
        size_t before = 0;
        {
            // The lock is released before RestartWithNext, which takes the same non-recursive
            // mutex through TakeNextUri.
            std::lock_guard<std::mutex> lock(s_.inputs_mutex);
            before = s_.next_input;
            s_.next_input = index;
        }
        if (RestartWithNext(s_)) {
            s_.stopped = false;  // the new stream's start tells the bus
        } else {
            std::lock_guard<std::mutex> lock(s_.inputs_mutex);
            // Restores the old position, so that the end of the current entry still leads to the
            // one that would have followed it.
            s_.next_input = before;
        }
    }

    Session& s_;
};

PlayerState::Playback PlaybackOf(Session& s) {
    // The flag comes first, since a stopped session reports Stopped whatever state change is still
    // under way.
    if (s.stopped || s.pipeline == nullptr) return PlayerState::Playback::Stopped;
    GstState state = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(s.pipeline, &state, &pending, 0);
    const GstState target = pending == GST_STATE_VOID_PENDING ? state : pending;
    if (target == GST_STATE_PLAYING) return PlayerState::Playback::Playing;
    return target == GST_STATE_PAUSED ? PlayerState::Playback::Paused : PlayerState::Playback::Stopped;
}

// Builds a full picture of the session and leaves it to MprisService::Update to drop it if nothing
// changed. That is why it can be called after each control action and from the 100 ms poll.
void UpdateMpris(Session& s) {
    if (s.options.job != ListenOptions::Job::Play || s.pipeline == nullptr) return;
    PlayerState state;
    state.playback = PlaybackOf(s);
    if (s.played_any) {
        state.track = static_cast<int64_t>(s.playing_input);
        state.title = s.track.title;
        state.artist = s.track.artist;
        state.album = s.track.album;
        state.url = s.playing_uri;
        gint64 duration = 0;
        // The length is often unknown at stream start, so the query is repeated until it gives a
        // positive value, which is then kept for the rest of the track.
        if (s.playing_length_us == 0 && gst_element_query_duration(s.pipeline, GST_FORMAT_TIME, &duration) &&
            duration > 0) {
            s.playing_length_us = duration / 1000;
        }
        state.length_us = s.playing_length_us;
    }
    gdouble volume = 1.0;
    g_object_get(s.pipeline, "volume", &volume, nullptr);
    state.volume = volume;
    // The same condition as in SessionControl::Next, so the offered button and its effect agree.
    state.can_go_next = s.playing_input + 1 < s.options.inputs.size();
    state.can_go_previous = s.played_any;
    s.mpris.Update(state);
}

int RunSession(const ListenOptions& options) {
    Session s;
    s.options = options;
    std::string error;
    // Taken before the shared block is opened, so a second player leaves without touching what the
    // first one publishes.
    const int player_lock = TakePlayerLock(&error);
    if (player_lock < 0) {
        std::fprintf(stderr, "mandra-listen: %s\n", error.c_str());
        return 1;
    }
    if (!OpenSharedFrame(s.block, &error)) {
        std::fprintf(stderr, "mandra-listen: cannot open the shared spectrum block: %s\n", error.c_str());
        close(player_lock);
        return 1;
    }
    PlayerFields fields(*s.block.frame);
    s.fields = &fields;
    fields.Announce();  // before the tap negotiates, so that it publishes the format
    std::string ignored;
    RegisterAsPlayer(ExecutablePath(), Registration::IfFree, &ignored);  // so that "Auto run" finds it

    const bool built = options.job == ListenOptions::Job::Play ? BuildPlayer(s) : BuildListener(s);
    // Stays 1 if the pipeline could not be built; otherwise the exit code of the loop replaces it.
    int code = 1;
    if (built) {
        // The meter redraws one line, which makes sense on a terminal but not in a file or a pipe.
        s.meter = !options.quiet && isatty(STDOUT_FILENO);
        GstPad* pad = gst_element_get_static_pad(s.tap, "sink");
        // Elements may pass buffers singly or in lists, so both kinds are watched at the input of
        // the tap.
        gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          OnBuffer, &s, nullptr);
        gst_object_unref(pad);

        s.loop = g_main_loop_new(nullptr, FALSE);
        GstBus* bus = gst_element_get_bus(s.pipeline);
        const guint bus_watch = gst_bus_add_watch(bus, OnBusMessage, &s);
        gst_object_unref(bus);
        const guint poll = g_timeout_add(kPollMs, OnPoll, &s);
        const guint sigint = g_unix_signal_add(SIGINT, OnSignal, &s);
        const guint sigterm = g_unix_signal_add(SIGTERM, OnSignal, &s);
        SessionControl control(s);
        ShellExtension shell;
        // The Desktop job has no tracks to control, so it starts neither the bus interfaces nor
        // the shell hook.
        if (options.job == ListenOptions::Job::Play) StartPlayerServices(s, control, shell);

        // A failure is reported on the bus; should a source fail without saying why, give up.
        if (gst_element_set_state(s.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
            options.job == ListenOptions::Job::Desktop) {
            s.failure_check = g_timeout_add(kSilentFailureMs, OnSourceNeverStarted, &s);
        }
        g_main_loop_run(s.loop);
        code = s.exit_code;
        shell.SetPlayerWindow(0, 0);
        // The bus service keeps a pointer to control, which is destroyed at the end of this block,
        // so the service has to stop before that.
        s.mpris.Stop();
        if (s.meter) std::fputc('\n', stdout);

        g_source_remove(sigterm);
        g_source_remove(sigint);
        // These two ids are zero when their source has already run or was never added. The sources
        // hold a pointer to the session and must not outlast it.
        if (s.failure_check != 0) g_source_remove(s.failure_check);
        if (s.next_pending != 0) g_source_remove(s.next_pending);
        g_source_remove(poll);
        g_source_remove(bus_watch);
        g_main_loop_unref(s.loop);
    }
    if (s.pipeline != nullptr) {
        gst_element_set_state(s.pipeline, GST_STATE_NULL);  // the tap clears what it published
        gst_object_unref(s.pipeline);
    }
    // The fields live in the shared block, so the departure is written before the block is closed.
    // The lock goes last, so the next player cannot start while this one is still using the block.
    fields.Depart();
    CloseSharedFrame(s.block);
    close(player_lock);
    return code;
}

}  // namespace
}  // namespace mandra

int main(int argc, char** argv) {
    using namespace mandra;
    // GStreamer removes its own options from argv here, so the vector below holds what is left for
    // ParseListenArgs.
    gst_init(&argc, &argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    ListenOptions options;
    std::string error;
    if (!ParseListenArgs(args, &options, &error)) {
        std::fprintf(stderr, "mandra-listen: %s\n%s", error.c_str(), kListenUsage);
        // Exit code 2 marks a bad command line, while 1 stands for a failure during the work
        // itself.
        return 2;
    }
    // The lists must be complete before the session starts, because it refers to inputs and their
    // titles by index.
    if (options.job == ListenOptions::Job::Play) ExpandPlayListInputs(options);
    switch (options.job) {
        case ListenOptions::Job::Help:
            std::fputs(kListenUsage, stdout);
            return 0;
        case ListenOptions::Job::Version:
            std::printf("mandra-listen, the companion player of the Mandrala Screen Saver, built %s\n", __DATE__);
            return 0;
        case ListenOptions::Job::Register: {
            const std::string path = ExecutablePath();
            // The shell extension is registered after the player registration has succeeded; a
            // failure of the first skips the second.
            if (!RegisterAsPlayer(path, Registration::Always, &error) ||
                !RegisterShellExtension(path, options.default_player, &error)) {
                std::fprintf(stderr, "mandra-listen: %s\n", error.c_str());
                return 1;
            }
            std::printf("mandra-listen: %s is the companion player now\n", path.c_str());
            return 0;
        }
        case ListenOptions::Job::Unregister:
            // Removal runs in the reverse order of registration and stops at the first failure, so
            // the player registration stays if the shell extension cannot be removed.
            if (!UnregisterShellExtension(ExecutablePath(), &error) || !UnregisterAsPlayer(ExecutablePath(), &error)) {
                std::fprintf(stderr, "mandra-listen: %s\n", error.c_str());
                return 1;
            }
            std::printf("mandra-listen: no longer the companion player\n");
            return 0;
        default:
            return RunSession(options);
    }
}
