// A display load resets the running palette's channel state, not only the stored controls: what
// the display before left (custom colours, a ramp with minutes to run, a fade, event counts)
// must not carry into the next display.
#include <gtest/gtest.h>

#include "palette/palette.h"
#include "store_fixture.h"

namespace mandra::test {
namespace {

class PaletteLoadTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        palette_ = CreatePaletteObject(ctx_, display_.palette, colours_, version_);
        io_.env.palette = palette_.get();
        CreateSaverKey();
    }
    void TearDown() override {
        DestroyPaletteObject(palette_);
        StoreTest::TearDown();
    }
    // Plays the custom display until every channel is in the middle of a long custom ramp.
    void PlayCustomDisplay() {
        WriteDisplay("Custom", "[Header]\r\nMagic=1107313153\r\n[Bezier]\r\nUsed=1\r\n[Palette]\r\n"
                               "RedEffect=6\r\nGreenEffect=6\r\nBlueEffect=6\r\n"
                               "SecondsRed=0 300 10 30 7\r\nSecondsGreen=0 300 10 30 7\r\nSecondsBlue=0 300 10 30 7\r\n");
        ASSERT_EQ(LoadDisplayFile(io_, "Custom"), 1);
        StartPalette(*palette_, ctx_.now());
        for (int i = 0; i < 5; ++i) PaletteStep(*palette_, ctx_.now());
        for (const PaletteChannel& ch : palette_->channels) {
            ASSERT_EQ(ch.custom, 1);
            ASSERT_GT(ch.next_change.load(), ctx_.now() + 200000u);
        }
    }
    void ExpectFreshChannels() {
        for (int c = 0; c < kPaletteChannels; ++c) {
            SCOPED_TRACE(c);
            const PaletteChannel& ch = palette_->channels[c];
            EXPECT_EQ(ch.next_change.load(), 0u);
            EXPECT_EQ(ch.custom + ch.ramp + ch.fade + ch.spikes + ch.blackout + ch.fading + ch.event_counter, 0);
            EXPECT_EQ(ch.duration, 15000);
        }
        // The next tick builds the new display's ramps, without the custom colours.
        PaletteStep(*palette_, ctx_.now());
        for (const PaletteChannel& ch : palette_->channels) EXPECT_EQ(ch.custom, 0);
        EXPECT_LT(palette_->channels[0].next_change.load(), ctx_.now() + 40000u);
    }

    ColourTable colours_{};
    std::atomic<uint32_t> version_{0};
    std::unique_ptr<PaletteObject> palette_;
};

TEST_F(PaletteLoadTest, EveryLoaderResetsTheChannels) {
    const std::string plain = "[Header]\r\nMagic=1107313153\r\n[Bezier]\r\nUsed=1\r\n[Palette]\r\n"
                              "RedEffect=2\r\nGreenEffect=2\r\nBlueEffect=2\r\n";
    const std::string legacy = LegacyDisplayKeyPath("Legacy");
    const int32_t two = 2;
    struct Case {
        const char* what;
        std::function<int32_t()> load;
    };
    const Case cases[] = {
        {"a display file", [&] {
             WriteDisplay("Plain", plain);
             return LoadDisplayFile(io_, "Plain");
         }},
        {"a reload of the same display (the dialog's Preview)", [&] {
             WriteDisplay("Custom", plain);
             return LoadDisplayFile(io_, "Custom");
         }},
        {"a legacy display", [&] {
             CreateKey(kHiveCurrentUser, legacy + "\\Modules\\Bezier");
             WriteRegValue(kHiveCurrentUser, legacy + "\\Palette", "AllEffect", kRegBytes, &two, 4);
             return LoadRegistryDisplay(io_, "Legacy");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayCustomDisplay();
        ASSERT_EQ(c.load(), 1);
        EXPECT_EQ(display_.palette.effect[0], kEffectSmooth);
        ExpectFreshChannels();
    }
}

}  // namespace
}  // namespace mandra::test
