/*
 * Checks three parts of the listening program without playing any sound. ParseListenArgs turns an
 * argument list into a job with its options, or returns false with a message. PlayerFields writes
 * the player's side of the shared block: a version while it is present, an arriving flag, and
 * track texts with a change number, all withdrawn by Depart. FormatLevelMeter only reads the block
 * and draws volume and bands as one line of text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "audiotap/listen/level_meter.h"
#include "audiotap/listen/listen_options.h"
#include "audiotap/listen/player_fields.h"

using namespace mandra;

TEST(ListenArgs, Jobs) {
    using Job = ListenOptions::Job;
    struct Case { std::vector<std::string> args; Job job; size_t inputs; std::string device; bool quiet; bool silent; };
    // A leading slash alone does not make an option: "/PPLAY" in either case chooses the desktop,
    // while "/music/a.wav" is a file. After "--" even a name with dashes is a file, and without
    // files the job is the desktop.
    const Case cases[] = {
        {{"a.wav", "file:///x/b.ogg"}, Job::Play, 2, "", false, false},
        {{"--quiet", "--silent", "a.wav"}, Job::Play, 1, "", true, true},
        {{"/music/a.wav"}, Job::Play, 1, "", false, false},
        {{"--", "--odd-name.wav"}, Job::Play, 1, "", false, false},
        {{"--desktop"}, Job::Desktop, 0, "", false, false},
        {{}, Job::Desktop, 0, "", false, false},
        {{"--quiet"}, Job::Desktop, 0, "", true, false},
        {{"/PPLAY"}, Job::Desktop, 0, "", false, false},
        {{"/pplay", "-q"}, Job::Desktop, 0, "", true, false},
        {{"--device", "alsa_input.usb"}, Job::Desktop, 0, "alsa_input.usb", false, false},
        {{"--register"}, Job::Register, 0, "", false, false},
        {{"--unregister"}, Job::Unregister, 0, "", false, false},
        {{"--help"}, Job::Help, 0, "", false, false},
        {{"-h"}, Job::Help, 0, "", false, false},
        {{"--version"}, Job::Version, 0, "", false, false},
        {{"a.wav", "--version"}, Job::Version, 0, "", false, false},
    };
    for (const Case& c : cases) {
        // New options for each case, so nothing carries over from the one before.
        ListenOptions o;
        std::string error;
        const std::string first = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_TRUE(ParseListenArgs(c.args, &o, &error)) << first << ": " << error;
        EXPECT_EQ(o.job, c.job) << first;
        EXPECT_EQ(o.inputs.size(), c.inputs) << first;
        EXPECT_EQ(o.device, c.device) << first;
        EXPECT_EQ(o.quiet, c.quiet) << first;
        EXPECT_EQ(o.silent, c.silent) << first;
    }
}

TEST(ListenArgs, Mistakes) {
    // Files do not go with the desktop or with registering, --device needs a name that is not
    // empty, and two jobs exclude each other.
    const std::vector<std::vector<std::string>> cases = {
        {"--desktop", "a.wav"}, {"--device"}, {"--device", ""}, {"--register", "a.wav"},
        {"--unregister", "--desktop"}, {"--loud"},
    };
    for (const auto& args : cases) {
        ListenOptions o;
        std::string error;
        EXPECT_FALSE(ParseListenArgs(args, &o, &error)) << (args.empty() ? "(none)" : args[0]);
        EXPECT_FALSE(error.empty());
    }
}

namespace {

// A block as it looks with no player present: versions, texts and levels are all zero.
std::unique_ptr<SpectrumFrame> ZeroBlock() {
    auto block = std::make_unique<SpectrumFrame>();
    std::memset(block.get(), 0, sizeof(SpectrumFrame));
    return block;
}

}  // namespace

TEST(PlayerFields, AnnouncesAVersionTheTapAccepts) {
    auto block = ZeroBlock();
    PlayerFields fields(*block);
    fields.Announce();
    // The minor version must not be 0, because Analyze() does nothing for a block with that value.
    EXPECT_NE(block->player_minor.load(), 0);
    EXPECT_EQ(block->player_major.load(), kListenVersionMajor);
    fields.SetArriving(true);
    EXPECT_EQ(block->sound_arriving.load(), 1);
    fields.SetArriving(false);
    EXPECT_EQ(block->sound_arriving.load(), 0);
}

TEST(PlayerFields, TrackChangeNumberMovesOnlyWithNewTexts) {
    auto block = ZeroBlock();
    // Starting at 41 shows that the number is counted up and not set to a fixed value.
    block->track_change.store(41);
    PlayerFields fields(*block);
    fields.SetTrack({"Song", "Band", "Record"});
    EXPECT_EQ(block->track_change.load(), 42u);
    EXPECT_EQ(LoadText(block->track_a), "Song");
    EXPECT_EQ(LoadText(block->track_b), "Band");
    EXPECT_EQ(LoadText(block->track_c), "Record");
    fields.SetTrack({"Song", "Band", "Record"});
    EXPECT_EQ(block->track_change.load(), 42u);
    fields.SetTrack({"Song", "Band", "Other"});
    EXPECT_EQ(block->track_change.load(), 43u);
}

TEST(PlayerFields, LongTextsAreCutWithoutSplittingACharacter) {
    auto block = ZeroBlock();
    PlayerFields fields(*block);
    // The field has 64 bytes, 63 for text and one for the closing zero. The first accented letter
    // takes bytes 63 and 64, so only half of it would fit, and the text is cut back to 62 bytes.
    std::string title(62, 'x');
    title += "\xC3\xA9\xC3\xA9";  // two two-byte characters; the first ends at byte 64
    fields.SetTrack({title, std::string(100, 'b'), ""});
    EXPECT_EQ(LoadText(block->track_a), std::string(62, 'x'));
    EXPECT_EQ(LoadText(block->track_b), std::string(63, 'b'));
    EXPECT_EQ(block->track_b[63], '\0');
    // "a" and the two-byte letter need 3 bytes; with a limit of 2 the whole letter goes.
    EXPECT_EQ(CutUtf8("a\xC3\xA9", 2), "a");
    EXPECT_EQ(CutUtf8("a\xC3\xA9", 3), "a\xC3\xA9");
}

TEST(PlayerFields, CloseRequestIsTakenOnceAndDepartingClearsThePlayer) {
    auto block = ZeroBlock();
    PlayerFields fields(*block);
    fields.Announce();
    fields.SetArriving(true);
    fields.SetTrack({"Song", "", ""});
    EXPECT_FALSE(fields.TakeCloseRequest());
    block->request_player_close.store(1);
    // Taking the request also resets it, so it is answered once.
    EXPECT_TRUE(fields.TakeCloseRequest());
    EXPECT_EQ(block->request_player_close.load(), 0);
    const uint32_t change = block->track_change.load();
    fields.Depart();
    EXPECT_EQ(block->sound_arriving.load(), 0);
    EXPECT_EQ(block->player_minor.load(), 0);
    EXPECT_EQ(LoadText(block->track_a), "");
    // Clearing a title is a change of text too and moves the number on by one.
    EXPECT_EQ(block->track_change.load(), change + 1);
}

TEST(LevelMeter, SilenceAndFullScale) {
    auto block = ZeroBlock();
    // All figures are zero here, full scale included, and the meter must still come out empty.
    EXPECT_EQ(FormatLevelMeter(*block), "volume [....................] bands                 ");
    block->full_scale_energy.store(1000.0f);
    block->left_energy.store(1000.0f);
    block->right_energy.store(1000.0f);
    block->window_count.store(1);
    block->full_scale_band.store(50.0f);
    block->left_bands[0].store(50.0f);
    block->right_bands[0].store(50.0f);
    // 0.05 of 50 is a thousandth, which is the -60 dB noted here, and a band that low is drawn as
    // a blank.
    block->left_bands[15].store(0.05f);  // -60 dB
    block->right_bands[15].store(0.05f);
    EXPECT_EQ(FormatLevelMeter(*block), "volume [####################] bands @               ");
}
