// mandra-listen as a desktop player, on the private session bus this program is started on
// (dbus-run-session): a three-entry play list steered through the media-player interface with
// the desktop's own bus tool, and through the media-key hook; the shared block follows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "auraicon/auraicon.h"
#include "sound/player_bus.h"
#include "sound/spectrum_frame.h"
#include "tests/audio_test_support.h"
#include "tests/child_process.h"

// Runs the real mandra-listen as a child process and checks it from outside, through its answers
// on the session bus, the shared frame block and the files it leaves. The fixture supplies a home
// folder, the opened block and the bus helpers, and the WAV writer makes songs whose tags the
// tests know. A test has to store the child's pid in the fixture before it uses those helpers,
// because the bus name is built from it. Commands take effect in another process, so changes are
// polled for instead of being read once.
extern char** environ;

using namespace mandra;
using namespace mandra::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The limit bounds the polling, not the condition itself: a condition that starts gdbus can
// overrun it by the time that call takes. The steady clock keeps a change of the system time from
// shortening or stretching the wait.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One last look after the deadline catches a change that came during the final sleep. With a
    // limit of zero it is the only look.
    return condition();
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& output_file) {
    return child_process::SpawnWithOutputFile(args, output_file);
}

// Exit status, or -1 when the process does not end in time (it is then killed).
int WaitForExit(pid_t pid, std::chrono::milliseconds limit = 5000ms) {
    return child_process::WaitOrKill(pid, static_cast<int>(limit.count()));
}

// A file that cannot be opened reads as an empty string. Checks that look for text then fail with
// a message, while checks that text is absent also pass when the file is gone.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Low byte first whatever the host's byte order, as WAV needs: 22050 is 0x5622 and becomes 22 56
// 00 00.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
// The tag must have four characters, since exactly four are copied; that is why "fmt " carries a
// trailing space. An odd body gets a zero byte so that the next chunk starts at an even offset.
std::string Chunk(const char* tag, std::string body) {
    if (body.size() % 2 != 0) body.push_back('\0');
    std::string out(tag, 4);
    PutU32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

// A quiet 22 050 Hz mono tone with its title, artist and album in the file.
void WriteTaggedWav(const fs::path& path, const std::string& title, double seconds) {
    const uint32_t rate = 22050;
    std::string fmt;
    // In order: PCM, one channel, samples per second, bytes per second (44100), bytes per sample
    // frame and bits per sample. The last four must agree with the 16-bit samples written below.
    PutU16(fmt, 1);
    PutU16(fmt, 1);
    PutU32(fmt, rate);
    PutU32(fmt, rate * 2);
    PutU16(fmt, 2);
    PutU16(fmt, 16);
    // Each text carries its terminating zero inside the chunk. "Mandra Tests" is 12 characters, 13
    // with the zero, so Chunk pads it to 14.
    const std::string info = std::string("INFO") + Chunk("INAM", title + '\0') +
                             Chunk("IART", std::string("Mandra Tests") + '\0') + Chunk("IPRD", std::string("Lists") + '\0');
    std::string samples;
    for (int i = 0; i < static_cast<int>(seconds * rate); ++i) {
        // The cast goes through int16_t because converting a negative double straight to an
        // unsigned type is undefined. A sample of -3000 becomes 62536, stored as 48 F4.
        PutU16(samples, static_cast<uint16_t>(static_cast<int16_t>(3000 * std::sin(2 * M_PI * 440 * i / rate))));
    }
    const std::string body = "WAVE" + Chunk("fmt ", fmt) + Chunk("LIST", info) + Chunk("data", samples);
    std::string file = "RIFF";
    // The size counts what follows it, from "WAVE" to the end, and leaves out the eight bytes of
    // "RIFF" and the size itself.
    PutU32(file, static_cast<uint32_t>(body.size()));
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // player is started on it.
    std::ofstream(path, std::ios::binary) << file << body;
}

// Without MANDRA_TEST_BIN the programs are looked for in the current directory.
std::string Bin(const char* name) {
    const char* bin = std::getenv("MANDRA_TEST_BIN");
    return std::string(bin != nullptr ? bin : ".") + "/" + name;
}

struct MediaKeysTest : ::testing::Test {
    // Must stay the first member: the two output paths below call home() in their initialisers,
    // and members are initialised in the order of declaration.
    PrivateAudioEnvironment environment;
    SharedFrameHandle block;
    fs::path output = environment.home() / "listen.out";
    fs::path bus_output = environment.home() / "gdbus.out";
    // -1 means no player to stop. Tests put it back once they have waited for the process, so that
    // TearDown does not signal a pid that may belong to another process by then.
    pid_t player = -1;

    void SetUp() override {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
        ASSERT_TRUE(OpenSharedFrame(block));
    }
    void TearDown() override {
        // The guard matters beyond tidiness: kill with a pid of -1 signals every process the user
        // may signal.
        if (player > 0) {
            kill(player, SIGTERM);
            WaitForExit(player);
        }
        CloseSharedFrame(block);
    }

    // gdbus on the player's object; its printed answer.
    std::string Bus(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"/usr/bin/gdbus", "call", "--session", "--dest", PlayerBusName(player),
                                        "--object-path", kPlayerObjectPath};
        all.insert(all.end(), args.begin(), args.end());
        // All calls write to the same output file, so they must not overlap; each one waits for
        // its gdbus to end before reading the answer.
        const pid_t pid = Spawn(all, bus_output.string());
        // A failed call comes back as text instead of stopping the test. While the player has not
        // yet taken its bus name, a polling check just finds no match and tries again.
        if (WaitForExit(pid) != 0) return "failed: " + ReadFile(bus_output);
        return ReadFile(bus_output);
    }
    std::string Call(const char* method) { return Bus({"--method", std::string("org.mpris.MediaPlayer2.Player.") + method}); }
    std::string Get(const char* property) {
        return Bus({"--method", "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", property});
    }
    // A number property such as "(<0.44999998807907104>,)".
    double Number(const char* property) {
        const std::string text = Get(property);
        const size_t at = text.find('<');
        // strtod stops at the closing bracket by itself. An answer without a value gives -1, which
        // is far from any volume the tests expect.
        return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + 1, nullptr);
    }
    // The bus and the shared block must show the title in the same poll, so a player that has
    // updated only one of them is still waited for. The title is pasted between single quotes as
    // gdbus prints them, which suits titles without an apostrophe.
    bool TitleIs(const std::string& title) {
        return WaitFor([&] {
            return Get("Metadata").find("'xesam:title': <'" + title + "'>") != std::string::npos &&
                   LoadText(block.frame->track_a) == title;
        });
    }
};

}  // namespace

TEST_F(MediaKeysTest, PlayListAnswersTheDesktopsControlsAndTheMediaKeys) {
    const fs::path music = environment.home() / "music";
    // Twenty seconds a song leaves time to steer, so that a change of title comes from a command
    // and not from a song running out.
    WriteTaggedWav(music / "one.wav", "One", 20);
    WriteTaggedWav(music / "elsewhere" / "two.wav", "Two", 20);
    WriteTaggedWav(music / "sub" / "three.wav", "Three", 20);
    // The list mixes a relative entry, an absolute one and one in a subfolder, with CRLF line
    // ends, a comment and a blank line between them. Relative names count from the list's own
    // folder.
    std::ofstream(music / "list.m3u") << "#EXTM3U\r\n#EXTINF:20,Mandra Tests - One\r\none.wav\r\n"
                                      << "# a comment\r\n\r\n" << (music / "elsewhere" / "two.wav").string() << "\r\n"
                                      << "#EXTINF:20,Three\r\nsub/three.wav\r\n";
    player = Spawn({Bin("mandra-listen"), "--quiet", "--silent", (music / "list.m3u").string()}, output.string());
    ASSERT_GT(player, 0);

    // This wait also covers the player's start, so it has to come before the single reads below.
    ASSERT_TRUE(TitleIs("One")) << Get("Metadata") << ReadFile(output);
    EXPECT_EQ(LoadText(block.frame->track_b), "Mandra Tests");
    EXPECT_EQ(LoadText(block.frame->track_c), "Lists");
    const std::string metadata = Get("Metadata");
    // The artist is an array, hence the square brackets; the album is a plain string.
    EXPECT_NE(metadata.find("'xesam:artist': <['Mandra Tests']>"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("'xesam:album': <'Lists'>"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find("one.wav"), std::string::npos) << metadata;
    EXPECT_NE(Get("PlaybackStatus").find("'Playing'"), std::string::npos);
    // Going back is offered even on the first entry, whereas CanGoNext turns false on the last.
    EXPECT_NE(Get("CanGoPrevious").find("true"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return block.frame->sound_arriving.load() == 1; }));

    Call("Next");
    ASSERT_TRUE(TitleIs("Two")) << Get("Metadata");
    Call("Next");
    ASSERT_TRUE(TitleIs("Three")) << Get("Metadata");
    EXPECT_NE(Get("CanGoNext").find("false"), std::string::npos);
    Call("Next");  // the last entry: nothing after it
    // A fixed pause, because the title is expected to stay: WaitFor would succeed at once on the
    // old title and prove nothing.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(LoadText(block.frame->track_a), "Three");
    Call("Previous");
    ASSERT_TRUE(TitleIs("Two")) << Get("Metadata");

    Call("PlayPause");
    EXPECT_TRUE(WaitFor([&] { return Get("PlaybackStatus").find("'Paused'") != std::string::npos; }));
    EXPECT_TRUE(WaitFor([&] { return block.frame->sound_arriving.load() == 0; }));
    Call("PlayPause");
    EXPECT_TRUE(WaitFor([&] { return Get("PlaybackStatus").find("'Playing'") != std::string::npos; }));
    EXPECT_TRUE(WaitFor([&] { return block.frame->sound_arriving.load() == 1; }));

    // Properties.Set takes a variant, which gdbus writes in angle brackets.
    Bus({"--method", "org.freedesktop.DBus.Properties.Set", "org.mpris.MediaPlayer2.Player", "Volume", "<0.5>"});
    EXPECT_TRUE(WaitFor([&] { return std::fabs(Number("Volume") - 0.5) < 1e-4; })) << Get("Volume");

    // The keyboard's keys through the hook: the player stored its window when it started.
    ASSERT_EQ(ConsoleShellHookProc(12, 0, static_cast<intptr_t>(kAppCommandPreviousTrack) << 16), 1);
    ASSERT_TRUE(TitleIs("One")) << Get("Metadata");
    // The command sits above the low 16 bits of the last argument. One press lowers the volume by
    // 0.05, from the 0.5 set over the bus to 0.45; the tolerance absorbs single-precision rounding
    // in the answer.
    ASSERT_EQ(ConsoleShellHookProc(12, 0, static_cast<intptr_t>(kAppCommandVolumeDown) << 16), 1);
    EXPECT_TRUE(WaitFor([&] { return std::fabs(Number("Volume") - 0.45) < 1e-4; })) << Get("Volume");
    ASSERT_EQ(ConsoleShellHookProc(12, 0, static_cast<intptr_t>(kAppCommandStop) << 16), 1);
    EXPECT_TRUE(WaitFor([&] { return Get("PlaybackStatus").find("'Stopped'") != std::string::npos; }));
    // From the stopped state the same key starts playing again, and on the entry where it stopped.
    ASSERT_EQ(ConsoleShellHookProc(12, 0, static_cast<intptr_t>(kAppCommandPlayPause) << 16), 1);
    EXPECT_TRUE(WaitFor([&] { return Get("PlaybackStatus").find("'Playing'") != std::string::npos; }));
    EXPECT_TRUE(TitleIs("One"));

    // Closing is asked for through the shared block, not by a signal, and must end in a normal
    // exit with status 0.
    block.frame->request_player_close.store(1);
    EXPECT_EQ(WaitForExit(player), 0) << ReadFile(output);
    player = -1;
    EXPECT_EQ(LoadText(block.frame->track_a), "");
    // Gone from the bus, and the hook no longer names it: the keys are swallowed and go nowhere.
    EXPECT_EQ(ConsoleShellHookProc(12, 0, static_cast<intptr_t>(kAppCommandNextTrack) << 16), 1);
}

TEST_F(MediaKeysTest, PlayListsThatGiveNothingAreReported) {
    const fs::path music = environment.home() / "music";
    // Short enough for the player to reach the end of the list and exit by itself within the five
    // seconds of WaitForExit.
    WriteTaggedWav(music / "one.wav", "One", 0.3);
    std::ofstream(music / "empty.pls") << "[playlist]\nNumberOfEntries=0\nVersion=2\n";
    std::ofstream(music / "good.pls") << "[playlist]\nFile1=one.wav\nTitle1=Listed One\nNumberOfEntries=1\n";
    // The two unusable lists come first, so the exit status of 0 shows that they do not keep the
    // good one from being taken.
    player = Spawn({Bin("mandra-listen"), "--quiet", "--silent", (music / "empty.pls").string(),
                    (music / "missing.m3u").string(), (music / "good.pls").string()},
                   output.string());
    ASSERT_GT(player, 0);
    EXPECT_EQ(WaitForExit(player), 0) << ReadFile(output);
    player = -1;
    const std::string said = ReadFile(output);
    EXPECT_NE(said.find("empty.pls: the play list is empty"), std::string::npos) << said;
    EXPECT_NE(said.find("missing.m3u: cannot read the play list"), std::string::npos) << said;
}

TEST_F(MediaKeysTest, RegisteringMakesItTheDesktopsPlayerAndUnregisteringUndoesIt) {
    const fs::path thumbnailer =
        environment.home() / ".local" / "share" / "thumbnailers" / "mandra-auraicon.thumbnailer";
    const fs::path defaults = environment.home() / ".config" / "mimeapps.list";
    const fs::path entry = environment.home() / ".local" / "share" / "applications" / "mandra-listen.desktop";
    // Kept in a local variable, since these runs do one job and end; there is no player for
    // TearDown to stop.
    pid_t pid = Spawn({Bin("mandra-listen"), "--register", "--default-player"}, output.string());
    ASSERT_EQ(WaitForExit(pid), 0) << ReadFile(output);
    const std::string listed = ReadFile(thumbnailer);
    EXPECT_NE(listed.find("MimeType=audio/mpeg;audio/x-wav;audio/x-scpls;audio/x-mpegurl;"), std::string::npos)
        << listed;
    // The entry must hold the resolved absolute path. canonical throws if the program does not
    // exist.
    EXPECT_NE(listed.find(fs::canonical(Bin("mandra-thumbnail")).string() + " -s %s %i %o"), std::string::npos)
        << listed;
    const std::string chosen = ReadFile(defaults);
    for (const char* type : {"audio/mpeg", "audio/x-wav", "audio/x-scpls", "audio/x-mpegurl"}) {
        EXPECT_NE(chosen.find(std::string(type) + "=mandra-listen.desktop;"), std::string::npos) << chosen;
    }
    EXPECT_NE(ReadFile(entry).find("Exec=" + fs::canonical(Bin("mandra-listen")).string() + " %F"), std::string::npos);
    // The file manager's call, as the entry gives it.
    const fs::path picture = environment.home() / "thumb.png";
    // The test creates no such song, so the thumbnail has to come without its contents; the
    // extension is in capitals on purpose of covering case.
    pid = Spawn({Bin("mandra-thumbnail"), "-s", "128", "/music/Song.MP3", picture.string()}, output.string());
    EXPECT_EQ(WaitForExit(pid), 0) << ReadFile(output);
    // A PNG file starts with a non-text byte, and the three letters follow it.
    EXPECT_EQ(ReadFile(picture).substr(1, 3), "PNG");

    pid = Spawn({Bin("mandra-listen"), "--unregister"}, output.string());
    ASSERT_EQ(WaitForExit(pid), 0) << ReadFile(output);
    EXPECT_FALSE(fs::exists(thumbnailer));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(ReadFile(defaults).find("mandra-listen"), std::string::npos) << ReadFile(defaults);
    // Unregistering leaves the two extensions in different states: .wav names "soundrec" as its
    // handler, while .mp3 has no key at all.
    const std::string store = ReadFile(environment.home() / "registry.reg");
    EXPECT_NE(store.find("[HKEY_CLASSES_ROOT\\.wav]\r\n@=\"soundrec\""), std::string::npos) << store;
    EXPECT_EQ(store.find("[HKEY_CLASSES_ROOT\\.mp3]"), std::string::npos) << store;
}
