// Video modes: the 156-byte record, the mode texts and their order, device names, the chosen
// mode in the store, and the SDL side on the dummy driver.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/video_modes.h"
#include "host/video_modes_sdl.h"
#include "platform/registry_store.h"
#include "store/saver_key.h"

namespace mandra {
namespace {

// The number of leading blanks depends on the depth, not on a column width: 5 for 8 bits, then 4,
// 3, 2 and 1 for 15, 16, 24 and 32. A refresh of 1 reads as the default, just like 0.
TEST(DescribeMode, TextsAndColourCounts) {
    struct Case {
        VideoMode mode;
        const char* text;
    };
    for (const Case& c : {
             Case{{32, 1024, 768, 0}, " 4294967295 colors at 1024x768 (default refresh)"},
             Case{{16, 800, 600, 75}, "   65536 colors at 800x600 75Hz"},
             Case{{8, 640, 480, 0}, "     256 colors at 640x480 (default refresh)"},
             Case{{8, 640, 480, 1}, "     256 colors at 640x480 (default refresh)"},
             Case{{15, 640, 480, 60}, "    32768 colors at 640x480 60Hz"},
             Case{{24, 1920, 1080, 60}, "  16777216 colors at 1920x1080 60Hz"},
             Case{{4, 640, 480, 0}, "16 colors at 640x480 (default refresh)"},
         }) {
        EXPECT_EQ(DescribeMode(c.mode), c.text);
    }
    // 2^32 does not fit in 32 bits, so the count for 32 bits is one less; 8 bits give the exact
    // 2^8 = 256.
    EXPECT_EQ(ColourCount(32), 4294967295u);
    EXPECT_EQ(ColourCount(8), 256u);
}

// A blank sorts before a digit, so the texts with more leading blanks come first and plain text
// order runs from 8 to 32 bits. Changing the blanks in DescribeMode would change this order.
TEST(DescribeMode, ListSortsByTextSo256ColoursComeFirst) {
    std::vector<VideoMode> modes = {{24, 1024, 768, 0}, {32, 800, 600, 0}, {16, 800, 600, 0}, {8, 640, 480, 0},
                                    {8, 1024, 768, 0}};
    SortModesByText(modes);
    std::vector<std::string> texts;
    for (const VideoMode& m : modes) texts.push_back(DescribeMode(m));
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    EXPECT_EQ(modes[0].bits_per_pixel, 8u);
    EXPECT_EQ(modes[1].bits_per_pixel, 8u);
    EXPECT_EQ(modes[2].bits_per_pixel, 16u);
    EXPECT_EQ(modes.back().bits_per_pixel, 32u);
}

TEST(ModeRecord, FieldsAtTheirOffsets) {
    const ModeRecord r = EncodeModeRecord(VideoMode{16, 800, 600, 75});
    ASSERT_EQ(r.size(), 156u);
    // Both readers take the low byte first: 800 is stored as 32 and 3, and 32 + 3 * 256 = 800.
    auto u16 = [&](size_t at) { return r[at] | r[at + 1] << 8; };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | u16(at + 2) << 16); };
    // The record carries its own size here, and decoding checks it as well as the length passed
    // in.
    EXPECT_EQ(u16(36), 156);
    EXPECT_EQ(u16(38), 0);
    EXPECT_EQ(u32(104), 16u);
    EXPECT_EQ(u32(108), 800u);
    EXPECT_EQ(u32(112), 600u);
    EXPECT_EQ(u32(120), 75u);
    const auto back = DecodeModeRecord(r.data(), r.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (VideoMode{16, 800, 600, 75}));
    EXPECT_FALSE(DecodeModeRecord(r.data(), 155));
    ModeRecord wrong = r;
    // One byte is enough to change the size, since 156 fits in the low byte and the high byte is
    // 0.
    wrong[36] = 148;  // another record size
    EXPECT_FALSE(DecodeModeRecord(wrong.data(), wrong.size()));
}

// A single device has no name of its own, yet DeviceValueName still gives it the first display's
// name, so a chosen mode has a place in the store.
TEST(DisplayDevices, OneUnnamedDeviceOrStableNamesByPlace) {
    const auto one = NameDisplayDevices({DisplayPlace{0, "Screen", 0, 0}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "");
    EXPECT_EQ(one[0].description, "Default Display");
    EXPECT_EQ(DeviceValueName(one[0]), "\\\\.\\Display1");
    // SDL may list the right monitor first; the names follow the places.
    const auto two = NameDisplayDevices({DisplayPlace{0, "Right", 1280, 0}, DisplayPlace{1, "Left", 0, 0}});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].name, "\\\\.\\Display1");
    EXPECT_EQ(two[0].description, "Left");
    // index keeps the number given in the input, 1 for the left monitor, although it now stands
    // first.
    EXPECT_EQ(two[0].index, 1);
    EXPECT_EQ(two[1].name, "\\\\.\\Display2");
    EXPECT_EQ(two[1].description, "Right");
    // The same places listed in the other order must give the same names, or a stored mode would
    // move to the other monitor.
    const auto again = NameDisplayDevices({DisplayPlace{0, "Left", 0, 0}, DisplayPlace{1, "Right", 1280, 0}});
    EXPECT_EQ(again[1].description, "Right");
    EXPECT_EQ(again[1].name, "\\\\.\\Display2");
}

// Points the store at a fresh folder and at a block named after the process, before the test first
// reads or writes a mode.
class ChosenModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mandra-modes-XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("MANDRA_HOME", home_.c_str(), 1);
        setenv("MANDRA_SHM", ("/mandra-modes-test-" + std::to_string(getpid())).c_str(), 1);
    }
    void TearDown() override { std::system(("rm -rf '" + home_ + "'").c_str()); }
    std::string home_;
};

TEST_F(ChosenModeTest, StoredUnderTheDeviceNameAndCleared) {
    EXPECT_FALSE(ReadChosenMode("\\\\.\\Display1"));
    ASSERT_TRUE(WriteChosenMode("\\\\.\\Display1", VideoMode{8, 640, 480, 0}));
    const auto m = ReadChosenMode("\\\\.\\Display1");
    ASSERT_TRUE(m);
    EXPECT_EQ(DescribeMode(*m), "     256 colors at 640x480 (default refresh)");
    uint8_t raw[200] = {};
    // Reads the value without decoding it, to show that the record itself is stored: byte 36 is
    // its size. The buffer is larger than the 156 bytes needed.
    EXPECT_EQ(ReadSaverValue("\\\\.\\Display1", raw, sizeof raw), 1);
    EXPECT_EQ(raw[36], 156);
    EXPECT_FALSE(ReadChosenMode("\\\\.\\Display2"));
    ASSERT_TRUE(WriteChosenMode("\\\\.\\Display1", std::nullopt));
    EXPECT_FALSE(ReadChosenMode("\\\\.\\Display1"));
    // A damaged value (too short) is no mode.
    const uint8_t shorter[20] = {};
    // Written past WriteChosenMode, which takes a mode and not raw bytes.
    WriteSaverValue("\\\\.\\Display1", kRegBytes, shorter, sizeof shorter);
    EXPECT_FALSE(ReadChosenMode("\\\\.\\Display1"));
}

// On SDL's dummy driver: one display, whose own mode is listed; no 8-bit mode exists, so
// AutoConfigure leaves the chosen mode as it was; a preview never changes a mode.
TEST_F(ChosenModeTest, SdlDisplaysModesAndAutoConfigure) {
    // Must come before SDL_Init, which picks the video driver.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    EXPECT_EQ(SystemMetric(ScreenMetric::MonitorCount), 1);
    EXPECT_EQ(SystemMetric(ScreenMetric::SameColourFormat), 1);
    EXPECT_GT(SystemMetric(ScreenMetric::VirtualWidth), 0);
    const std::vector<DisplayDevice> devices = DisplayDevices();
    ASSERT_EQ(devices.size(), 1u);
    int calls = 0;
    ForEachDisplayDevice([&](const std::string* name, const std::string& description) {
        ++calls;
        // The unnamed device is passed as a null name, so a callback must test the pointer before
        // using it.
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(description, "Default Display");
    });
    EXPECT_EQ(calls, 1);
    const auto current = CurrentMode(devices[0]);
    ASSERT_TRUE(current);
    const auto modes = EnumerateModes(devices[0]);
    // Only width and height are compared, so the listed mode may differ from the current one in
    // depth or refresh.
    EXPECT_NE(
        std::find_if(modes.begin(), modes.end(),
                     [&](const VideoMode& m) { return m.width == current->width && m.height == current->height; }),
        modes.end());
    // Stores a 32-bit choice first, so that a change by AutoConfigure would show.
    WriteChosenMode("\\\\.\\Display1", VideoMode{32, 1024, 768, 0});
    EXPECT_EQ(AutoConfigure(), 0);
    ASSERT_TRUE(ReadChosenMode("\\\\.\\Display1"));
    EXPECT_EQ(ReadChosenMode("\\\\.\\Display1")->bits_per_pixel, 32u);
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    // A mode is stored at this point, so false means that the preview left it unapplied, not that
    // there was nothing to apply.
    EXPECT_FALSE(ApplyChosenModes(window, true));
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
}  // namespace mandra
