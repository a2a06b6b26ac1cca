/*
 * Exercises the shared sound block and the arithmetic that turns its contents into a level. The
 * block tests open and close handles in one process and across fork, checking who sees whose
 * writes and when the names vanish from /dev/shm. They construct ShmName first, because the block
 * and event names follow MANDRA_SHM. The level tests need no shared memory: they fill a local
 * SpectrumFrame and pass it to SoundLevel with a GainState, which carries the running low and high
 * from call to call.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "sound/sound_level.h"
#include "sound/spectrum_frame.h"

using namespace mandra;

namespace {

// Each test gets its own block name so no test touches a running saver's block.
struct ShmName {
    std::string name;
    ShmName() {
        // The process id separates test programs running at once, and the counter separates tests
        // within one program.
        name = "/mandra-test-" + std::to_string(getpid()) + "-" + std::to_string(counter()++);
        setenv("MANDRA_SHM", name.c_str(), 1);
    }
    // Unlinks both names even when a failed assertion left a handle open; if they are already
    // gone, the calls fail harmlessly.
    ~ShmName() {
        shm_unlink(name.c_str());
        shm_unlink((name + ".event").c_str());
        unsetenv("MANDRA_SHM");
    }
    static int& counter() {
        static int n = 0;
        return n;
    }
};

}  // namespace

TEST(SharedFrame, OpenZeroesAndStampsANewBlock) {
    ShmName shm;
    SharedFrameHandle h;
    std::string error;
    ASSERT_TRUE(OpenSharedFrame(h, &error)) << error;
    EXPECT_EQ(h.frame->block_size.load(), 5206u);
    EXPECT_EQ(h.frame->version.load(), 14u);
    EXPECT_EQ(h.frame->sound_arriving.load(), 0);
    CloseSharedFrame(h);
}

TEST(SharedFrame, RefusesAnotherVersion) {
    ShmName shm;
    SharedFrameHandle first;
    ASSERT_TRUE(OpenSharedFrame(first));
    // The first handle stays open across the second open, so the block counts as in use and its
    // version must be respected rather than reset.
    first.frame->version.store(13);
    SharedFrameHandle second;
    std::string error;
    EXPECT_FALSE(OpenSharedFrame(second, &error));
    EXPECT_NE(error.find("version 13"), std::string::npos) << error;
    // A refused open leaves no mapping in the handle, so just the first one is closed.
    EXPECT_EQ(second.frame, nullptr);
    CloseSharedFrame(first);
}

TEST(SharedFrame, ABlockLeftByPartiesThatWentAwayIsZeroed) {
    ShmName shm;
    SharedFrameHandle h;
    ASSERT_TRUE(OpenSharedFrame(h));
    // Both values differ from a fresh block's 0 and 14, so either would show up below if the old
    // contents survived the last close.
    h.frame->sound_arriving.store(7);
    h.frame->version.store(13);  // even a stale version: nobody holds it any more
    CloseSharedFrame(h);
    SharedFrameHandle again;
    ASSERT_TRUE(OpenSharedFrame(again));
    EXPECT_EQ(again.frame->sound_arriving.load(), 0);
    EXPECT_EQ(again.frame->version.load(), 14u);
    CloseSharedFrame(again);
}

// The block and its event live while a party holds them and go with the last one.
TEST(SharedFrame, TheLastPartyRemovesTheBlockAndItsEvent) {
    ShmName shm;
    const std::string block = "/dev/shm" + SharedFrameName();
    // On Linux a named semaphore "/x" appears as /dev/shm/sem.x, so the leading slash is dropped
    // before the prefix is added.
    const std::string event = "/dev/shm/sem." + SharedEventName().substr(1);
    SharedFrameHandle a, b;
    ASSERT_TRUE(OpenSharedFrame(a));
    ASSERT_TRUE(OpenSharedFrame(b));
    EXPECT_EQ(access(block.c_str(), F_OK), 0);
    EXPECT_EQ(access(event.c_str(), F_OK), 0);
    CloseSharedFrame(a);
    EXPECT_EQ(access(block.c_str(), F_OK), 0) << "b still holds it";
    // Writing through b after a has closed checks that the remaining party's mapping still works.
    b.frame->sound_arriving.store(5);
    CloseSharedFrame(b);
    EXPECT_NE(access(block.c_str(), F_OK), 0);
    EXPECT_NE(access(event.c_str(), F_OK), 0);
    // Parties opening and closing around each other never fail and leave nothing behind.
    for (int i = 0; i < 200; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            SharedFrameHandle c;
            // The child leaves through _exit, which skips destructors; a normal return would run
            // its copy of ShmName and unlink names the parent is using.
            if (!OpenSharedFrame(c)) _exit(2);
            c.frame->request_reinit.store(i);
            CloseSharedFrame(c);
            _exit(0);
        }
        // The child may be opening or closing at this moment, so each round can interleave
        // differently.
        SharedFrameHandle p;
        ASSERT_TRUE(OpenSharedFrame(p));
        CloseSharedFrame(p);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_NE(access(block.c_str(), F_OK), 0);
}

TEST(SharedFrame, ASecondProcessSeesWhatTheFirstWrote) {
    ShmName shm;
    SharedFrameHandle h;
    ASSERT_TRUE(OpenSharedFrame(h));
    h.frame->request_reinit.store(0x1234567);  // offset 1038: not 4-byte aligned
    StoreText(h.frame->track_a, "Song");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SharedFrameHandle c;
        if (!OpenSharedFrame(c)) _exit(2);
        const bool ok = c.frame->request_reinit.load() == 0x1234567 && LoadText(c.frame->track_a) == "Song";
        // Sends a value the other way; the child's close must not remove the block, since the
        // parent still holds it.
        c.frame->sound_arriving.store(1);
        CloseSharedFrame(c);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting for the child also guarantees its store has happened before the parent reads
    // sound_arriving.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(h.frame->sound_arriving.load(), 1);
    CloseSharedFrame(h);
}

TEST(SharedFrame, NamesFollowTheOverride) {
    setenv("MANDRA_SHM", "custom", 1);
    EXPECT_EQ(SharedFrameName(), "/custom");
    EXPECT_EQ(SharedEventName(), "/custom.event");
    unsetenv("MANDRA_SHM");
    // Read after unsetenv, so this is the default name, which ends in the effective user id and so
    // differs between users.
    EXPECT_EQ(SharedFrameName(), "/MDSAURLSharedFileMappingQZKV." + std::to_string(geteuid()));
}

TEST(SoundLevel, AutoGainEdgeCases) {
    SpectrumFrame f{};
    f.window_count.store(1);
    GainState g;
    // Silence from the start reads 0.
    EXPECT_FLOAT_EQ(SoundLevel(f, g, true, 3), 0.0f);
    EXPECT_FLOAT_EQ(g.volume_low, 0.0f);
    // The high mark rests at a tiny positive value instead of 0, which keeps it apart from the low
    // mark.
    EXPECT_FLOAT_EQ(g.volume_high, 1e-11f);
    // A steady tone: highest and lowest equal, level 1.
    GainState steady;
    f.left_energy.store(5.0f);
    f.right_energy.store(5.0f);
    EXPECT_FLOAT_EQ(SoundLevel(f, steady, true, 3), 1.0f);
    // The second call starts from the marks the first one left, so the level must hold at 1 once
    // the gain has settled.
    EXPECT_FLOAT_EQ(SoundLevel(f, steady, true, 3), 1.0f);
}

TEST(SoundLevel, AbsoluteLevelsAgainstFullScale) {
    SpectrumFrame f{};
    GainState g;
    // A full-scale 16-bit square wave: 32767^2 per sample against 2^30.
    const float e = 32767.0f * 32767.0f;
    f.left_energy.store(e);
    f.right_energy.store(e);
    f.full_scale_energy.store(1073741824.0f);
    // 32767 squared is 1073676289, and divided by 1073741824 that gives about 0.99994, just under
    // 1.
    const float v = SoundLevel(f, g, false, 3);
    EXPECT_LT(v, 1.0f);
    EXPECT_GT(v, 0.9999f);
    // No player yet: 0 / 0 reads as silence.
    SpectrumFrame empty{};
    EXPECT_FLOAT_EQ(SoundLevel(empty, g, false, 3), 0.0f);
    EXPECT_FLOAT_EQ(SoundLevel(empty, g, false, 10), 0.0f);
}

TEST(SoundLevel, PeakWindowDividesByCount) {
    SpectrumFrame f{};
    GainState g;
    f.full_scale_energy.store(100.0f);
    f.left_energy.store(60.0f);
    f.right_energy.store(60.0f);
    for (uint32_t n : {2u, 3u, 4u}) {
        f.window_count.store(n);
        // The marks are set again for each count because GainState persists between calls. Energy
        // 60 between 0 and 60 scales to 1, so a count of 4 gives 0.25; the full scale of 100 plays
        // no part under auto gain.
        g.volume_high = 60.0f;
        g.volume_low = 0.0f;
        EXPECT_NEAR(SoundLevel(f, g, true, 3), 1.0f / n, 1e-6f);
    }
}

TEST(RelaxGain, IntervalsAndOff) {
    struct Case { int32_t h; uint32_t interval; };
    // The intervals fit 50 + 4h: 10 gives 90 and 999 gives 4046.
    for (const Case& c : {Case{0, 50}, Case{10, 90}, Case{999, 4046}}) {
        GainState g;
        g.volume_high = 100.0f;
        g.volume_low = 0.0f;
        RelaxGain(g, c.h, 1000);
        EXPECT_FLOAT_EQ(g.volume_high, 98.0f);
        EXPECT_EQ(g.next_relax, 1000 + c.interval);
        // The deadline itself does not count. For h = 0 it is 1050: a call at 1050 changes
        // nothing, and one at 1051 takes the high mark from 98 to 98 x 0.98 = 96.04.
        RelaxGain(g, c.h, 1000 + c.interval);  // not past yet
        EXPECT_FLOAT_EQ(g.volume_high, 98.0f);
        RelaxGain(g, c.h, 1001 + c.interval);
        EXPECT_NEAR(g.volume_high, 96.04f, 1e-3f);
    }
    GainState off;
    off.volume_high = 100.0f;
    off.volume_low = 0.0f;
    // A setting of 1000 turns relaxing off, however late the time passed in.
    RelaxGain(off, 1000, 50000);
    EXPECT_FLOAT_EQ(off.volume_high, 100.0f);
}

TEST(SoundLevel, ADamagedBlockReadsAsALevelInRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float energy, full; bool auto_gain; };
    const Case cases[] = {
        {inf, 1.0f, false}, {nan, 1.0f, false}, {1.0f, 0.0f, false}, {-5.0f, 1.0f, false},
        {inf, 1.0f, true},  {nan, 1.0f, true},  {1e38f, 1.0f, true},
    };
    for (const Case& c : cases) {
        SpectrumFrame f{};
        GainState g;
        f.window_count.store(1);
        f.left_energy.store(c.energy);
        f.right_energy.store(c.energy);
        f.full_scale_energy.store(c.full);
        f.full_scale_band.store(c.full);
        // The same value goes into one band as well as the totals, so sources that read bands can
        // meet it too.
        f.left_bands[3].store(c.energy);
        for (int source : {3, 4, 5, 9}) {
            const float v = SoundLevel(f, g, c.auto_gain, source);
            // Comparisons with NaN are false, so these two bounds also fail if a NaN gets through.
            EXPECT_GE(v, 0.0f) << c.energy << " " << source;
            EXPECT_LE(v, 1.0f) << c.energy << " " << source;
        }
    }
}
