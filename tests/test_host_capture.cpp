// Screen captures: the bitmap file byte for byte, scaling and mirroring, the numbering, the
// screen-shot and wallpaper services, and the desktop commands of SetWallpaper.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/options.h"
#include "host/capture.h"
#include "host/presenter.h"
#include "host/screen_shots.h"
#include "host/wallpaper.h"
#include "sound/spectrum_frame.h"
#include "platform/registry_store.h"
#include "store/saver_key.h"

namespace mandra {
namespace {

// Reads a little-endian value without a bounds check, so callers confirm the size first. The top
// byte is widened before the shift because a byte of 0x80 or more moved up 24 bits doesn't fit a
// signed int.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t U16At(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// A file that can't be opened gives an empty vector, which then fails the caller's size or content
// check.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A raster of entries with its own colours, as the presenter reads it.
struct Raster8 {
    int32_t width, height;
    std::vector<uint8_t> entries;
    ColourTable colours{};
    Raster8(int32_t w, int32_t h, uint32_t seed = 1) : width(w), height(h), entries(static_cast<size_t>(w) * h) {
        // The generator's sequence is fixed by the standard, so a given seed produces the same
        // raster on every run.
        std::mt19937 random(seed);
        for (uint8_t& e : entries) e = static_cast<uint8_t>(random());
        for (size_t i = 0; i < colours.size(); ++i) colours[i] = random() & 0xFFFFFF;
    }
    // The entries are passed as a bare pointer, so the source is usable only while this raster
    // lives and its vector isn't resized. The stride equals the width because rows have no
    // padding.
    CaptureSource source() const {
        CaptureSource s;
        s.entries = entries.data();
        s.width = width;
        s.height = height;
        s.stride = width;
        s.colours = colours;
        return s;
    }
};

TEST(BitmapFile, TwentyFourBitHeaderRowsAndPadding) {
    CapturePicture p;
    p.width = 3;
    p.height = 2;
    p.bits = 24;
    p.rgb = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
    const std::vector<uint8_t> b = EncodeBitmapFile(p);
    ASSERT_EQ(b.size(), 54u + 2 * 12);  // rows of 9 bytes padded to 12
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32At(b, 2), 78u);
    EXPECT_EQ(U32At(b, 6), 0u);
    // Pixels start after the 14-byte file header and the 40-byte info header: 14 + 40 = 54.
    EXPECT_EQ(U32At(b, 10), 54u);
    EXPECT_EQ(U32At(b, 14), 40u);
    EXPECT_EQ(U32At(b, 18), 3u);
    // The height is stored as a positive number, which in this format means that rows run from the
    // bottom up.
    EXPECT_EQ(U32At(b, 22), 2u);
    EXPECT_EQ(U16At(b, 26), 1u);
    EXPECT_EQ(U16At(b, 28), 24u);
    EXPECT_EQ(U32At(b, 30), 0u);
    EXPECT_EQ(U32At(b, 34), 24u);
    // Bottom row first, blue green red.
    EXPECT_EQ(b[54], 0x0C);
    EXPECT_EQ(b[55], 0x0B);
    EXPECT_EQ(b[56], 0x0A);
    EXPECT_EQ(b[54 + 9], 0);  // padding
    // The second row in the file is the top row of the picture, so 0x010203 begins at 54 + 12 =
    // 66, blue first.
    EXPECT_EQ(b[54 + 12], 0x03);
    EXPECT_EQ(b[54 + 12 + 2], 0x01);
}

TEST(BitmapFile, EightBitHasTheColourTableAndPixelsAt1078) {
    CapturePicture p;
    p.width = 3;
    p.height = 2;
    p.bits = 8;
    p.entries = {1, 2, 3, 4, 5, 6};
    p.table[5] = 0x112233;
    const std::vector<uint8_t> b = EncodeBitmapFile(p);
    // The table takes 256 * 4 = 1024 bytes and moves the pixels to 54 + 1024 = 1078. Two rows of 3
    // bytes, padded to 4, bring the total to 1086.
    ASSERT_EQ(b.size(), 54u + 1024 + 2 * 4);
    EXPECT_EQ(U32At(b, 2), 1086u);
    EXPECT_EQ(U32At(b, 10), 1078u);
    EXPECT_EQ(U16At(b, 28), 8u);
    EXPECT_EQ(U32At(b, 34), 8u);
    EXPECT_EQ(b[54 + 4 * 5], 0x33);  // blue, green, red, 0
    EXPECT_EQ(b[54 + 4 * 5 + 1], 0x22);
    EXPECT_EQ(b[54 + 4 * 5 + 2], 0x11);
    EXPECT_EQ(b[54 + 4 * 5 + 3], 0x00);
    EXPECT_EQ(b[1078], 4);  // the bottom row first
    EXPECT_EQ(b[1078 + 4], 1);
}

TEST(BitmapFile, ReadsBackWhatItWritesAndRefusesDamagedFiles) {
    const Raster8 r(13, 7);
    for (int32_t depth : {24, 8}) {
        const CapturePicture p = CapturePictureOf(r.source(), depth, 100, false);
        CapturePicture back;
        std::string error;
        ASSERT_TRUE(DecodeBitmapFile(EncodeBitmapFile(p), &back, &error)) << error;
        EXPECT_EQ(back.width, 13);
        EXPECT_EQ(back.bits, depth > 8 ? 24 : 8);
        EXPECT_EQ(back.rgb, p.rgb);
        EXPECT_EQ(back.entries, p.entries);
    }
    std::vector<uint8_t> good = EncodeBitmapFile(CapturePictureOf(r.source(), 24, 100, false));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Sixty bytes hold both headers but just 6 bytes of pixels, so the size must be checked
    // against the whole picture and not only the headers.
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 60)});
    cases.push_back({"magic", good});
    cases.back().bytes[0] = 'X';
    cases.push_back({"compressed", good});
    // Byte 30 is the low byte of the compression field, and the decoder accepts only uncompressed
    // files.
    cases.back().bytes[30] = 1;
    cases.push_back({"huge", good});
    // Byte 21 is the top byte of the width, which becomes 0x7F00000D. Three bytes per pixel of
    // that overflow 32 bits, so it has to be refused before a row size is relied on.
    cases.back().bytes[21] = 0x7F;
    cases.push_back({"offset", good});
    // Byte 13 is the top byte of the pixel offset, which now points far past the end of the file.
    cases.back().bytes[13] = 0x7F;
    for (const Case& c : cases) {
        CapturePicture p;
        std::string error;
        EXPECT_FALSE(DecodeBitmapFile(c.bytes, &p, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// The shot of a frame is the presenter's picture of it, pixel for pixel.
TEST(Capture, FullSizeShotEqualsThePresentedPicture) {
    const Raster8 r(37, 11, 5);
    const CapturePicture p = CapturePictureOf(r.source(), 24, 100, false);
    ASSERT_EQ(p.width, 37);
    std::vector<uint32_t> row(37);
    // The picture keeps its rows packed and top row first, so row y starts at y * 37; only the
    // file encoder turns the order round.
    for (int32_t y = 0; y < r.height; ++y) {
        ConvertRowToXrgb(r.entries.data() + y * r.width, r.width, r.colours, row.data());
        EXPECT_TRUE(std::equal(row.begin(), row.end(), p.rgb.begin() + y * 37)) << y;
    }
}

// The full-size shot takes a shorter way into the file; its bytes are those of every other shot.
TEST(Capture, FullSizeFileIsTheEncodedPicture) {
    const Raster8 r(33, 9, 3);  // rows of 99 bytes padded to 100
    // The process number in the name keeps test programs running side by side from writing the
    // same file.
    const std::string path = "/tmp/mandra-capture-full-" + std::to_string(getpid()) + ".BMP";
    ASSERT_TRUE(CaptureWindow(r.source(), 24, path, 100, false));
    EXPECT_EQ(ReadAll(path), EncodeBitmapFile(CapturePictureOf(r.source(), 24, 100, false)));
    unlink(path.c_str());
    // No folder or file can be made under /proc, even by root, so the write fails whoever runs the
    // test.
    EXPECT_FALSE(CaptureWindow(r.source(), 24, "/proc/no-such-folder/x.BMP", 100, false));
}

TEST(Capture, ScaleFiftyAndTileMirrorsFourCopies) {
    const Raster8 r(800, 600, 9);
    const CapturePicture half = CapturePictureOf(r.source(), 24, 50, false);
    EXPECT_EQ(half.width, 400);
    EXPECT_EQ(half.height, 300);
    // Smoothing: each pixel is the average of its 2 x 2 block.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{123, 77}, std::pair{399, 299}}) {
        uint32_t sum[3] = {0, 0, 0};
        for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
                const uint32_t c = r.colours[r.entries[(2 * y + dy) * 800 + 2 * x + dx]];
                sum[0] += c >> 16 & 255;
                sum[1] += c >> 8 & 255;
                sum[2] += c & 255;
            }
        }
        // Channels are averaged separately and rounded down, so a sum of 7 gives 1.
        EXPECT_EQ(half.rgb[y * 400 + x], (sum[0] / 4) << 16 | (sum[1] / 4) << 8 | (sum[2] / 4));
    }
    const CapturePicture tiled = CapturePictureOf(r.source(), 24, 50, true);
    ASSERT_EQ(tiled.width, 800);
    ASSERT_EQ(tiled.height, 600);
    // Mirroring sends column x to 799 - x and row y to 599 - y. At (399, 299) the copies land on
    // columns 399 and 400 and rows 299 and 300, so equal pixels meet at the middle and the seams
    // don't show.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{17, 250}, std::pair{399, 299}}) {
        const uint32_t c = half.rgb[y * 400 + x];
        EXPECT_EQ(tiled.rgb[y * 800 + x], c);
        EXPECT_EQ(tiled.rgb[y * 800 + 799 - x], c);
        EXPECT_EQ(tiled.rgb[(599 - y) * 800 + x], c);
        EXPECT_EQ(tiled.rgb[(599 - y) * 800 + 799 - x], c);
    }
    const CapturePicture eight = CapturePictureOf(r.source(), 8, 50, true);
    EXPECT_EQ(eight.bits, 8);
    EXPECT_EQ(eight.width, 800);
    // An 8-bit shot keeps the raster's table, so its pixels remain entries of that table and
    // aren't blended into new colours.
    EXPECT_EQ(eight.table, r.colours);
    EXPECT_EQ(eight.entries[5 * 800 + 799 - 3], eight.entries[5 * 800 + 3]);
    EXPECT_EQ(CapturePictureOf(r.source(), 24, 0, false).width, 0);  // nothing to write
}

// Gives every test a fresh home folder and a shared-memory name of its own process, so stored
// settings and numbered files from elsewhere can't affect the expected names. The variables are
// set before CreateSaverKey, so that call already sees them.
class CaptureFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/mandra-capture-XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("MANDRA_HOME", home_.c_str(), 1);
        setenv("MANDRA_SHM", ("/mandra-capture-test-" + std::to_string(getpid())).c_str(), 1);
        CreateSaverKey();
    }
    void TearDown() override { std::system(("rm -rf '" + home_ + "'").c_str()); }
    void touch(const std::string& path) { std::ofstream(path) << "x"; }
    std::string home_;
};

TEST_F(CaptureFolderTest, NumberingCountsMatchesAndSkipsToAFreeName) {
    const std::string f = home_ + "/shots";
    mkdir(f.c_str(), 0700);
    EXPECT_EQ(NextFreeNumber(f, kScreenShotPrefix, 0), 1u);
    touch(f + "/MDR-0001.BMP");
    touch(f + "/mdr-0002.bmp");  // matched without regard to case
    touch(f + "/MDR-0003.BMP");
    touch(f + "/OTHER.BMP");
    EXPECT_EQ(CountMatchingFiles(f, kScreenShotPrefix), 3u);
    // The search begins one above the number of matches: three files make 4 the first candidate,
    // and that name is free.
    EXPECT_EQ(NextFreeNumber(f, kScreenShotPrefix, 0), 4u);
    EXPECT_EQ(NumberedFileName(kScreenShotPrefix, 4), "MDR-0004.BMP");
    // Four digits are a minimum width, so larger numbers are written in full.
    EXPECT_EQ(NumberedFileName(kWallpaperPrefix, 12345), "BACK12345.BMP");
    // 0002 deleted out of order, 0004 kept: the count gives 3, which exists, so 5 it is.
    unlink((f + "/mdr-0002.bmp").c_str());
    touch(f + "/MDR-0004.BMP");
    // 0001, 0003 and 0004 are three matches, so the search begins at 4, finds it taken and moves
    // on to 5.
    EXPECT_EQ(NextFreeNumber(f, kScreenShotPrefix, 0), 5u);
}

TEST_F(CaptureFolderTest, ScreenShotsGoToTheCaptureFolderAndClearTheirRequest) {
    SpectrumFrame block{};
    GlobalOptions options;
    options.capture_scale = 50;
    CaptureService service(24);
    const Raster8 r(40, 20);
    block.request_screen_shot.store(1);
    const std::string first = service.take_screen_shot(r.source(), block, options);
    EXPECT_EQ(first, home_ + "/Screen Shots/MDR-0001.BMP");
    EXPECT_EQ(block.request_screen_shot.load(), 0);
    // The first shot also stores the folder it chose, and later shots read it from there.
    std::string stored;
    ASSERT_TRUE(ReadSaverString("Capture", &stored));
    EXPECT_EQ(stored, home_ + "/Screen Shots");
    std::vector<uint8_t> bytes = ReadAll(first);
    ASSERT_GE(bytes.size(), 54u);
    // Offset 18 is the width: 40 pixels at 50% give 20.
    EXPECT_EQ(U32At(bytes, 18), 20u);  // "CaptureScale" 50
    // The 100% request keeps its value and gives a full-size shot.
    block.request_screen_shot2.store(1);
    const std::string second = service.take_screen_shot(r.source(), block, options);
    EXPECT_EQ(second, home_ + "/Screen Shots/MDR-0002.BMP");
    // This request is still set for the next shot, unlike the scaled one, which is cleared once
    // served.
    EXPECT_EQ(block.request_screen_shot2.load(), 1);
    bytes = ReadAll(second);
    EXPECT_EQ(U32At(bytes, 18), 40u);
    // A row is 40 * 3 = 120 bytes, already a multiple of 4, so there is no padding to add.
    EXPECT_EQ(bytes.size(), 54u + 40 * 3 * 20);
    EXPECT_GT(service.last_capture_us(), 0);
    // A stored folder is used as it is (the process's counter goes on).
    WriteSaverString("Capture", home_ + "/elsewhere");
    // The new folder holds no shots, so counting alone would give 1; the running counter stands at
    // 2 and raises the number to 3.
    EXPECT_EQ(service.take_screen_shot(r.source(), block, options), home_ + "/elsewhere/MDR-0003.BMP");
}

TEST_F(CaptureFolderTest, WallpaperIsNumberedInTheDataFolderAndSetTiledAndKept) {
    SpectrumFrame block{};
    GlobalOptions options;
    CaptureService service(24);
    std::vector<std::string> set;
    // Replaces the step that changes the desktop with one that records its arguments, so the test
    // leaves the real background alone. The lambda holds set by reference, and the second service
    // below adds to the same list.
    service.set_wallpaper = [&](const std::string& path, bool keep, bool tiled) {
        set.push_back(path + (keep ? " keep" : "") + (tiled ? " tiled" : ""));
        return true;
    };
    const Raster8 r(16, 8);
    block.request_wallpaper.store(1);
    EXPECT_EQ(service.make_wallpaper(r.source(), block, options), home_ + "/BACK0001.BMP");
    EXPECT_EQ(block.request_wallpaper.load(), 0);
    EXPECT_EQ(service.make_wallpaper(r.source(), block, options), home_ + "/BACK0002.BMP");
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0], home_ + "/BACK0001.BMP keep tiled");
    // A folder that cannot be written: nothing is set, the counter stays.
    CaptureService failing(24);
    failing.set_wallpaper = service.set_wallpaper;
    // The variable changes after the service is built, so this works only because the folder is
    // looked up during the call.
    setenv("MANDRA_HOME", "/proc/no-such-place", 1);
    EXPECT_EQ(failing.make_wallpaper(r.source(), block, options), "");
    EXPECT_EQ(set.size(), 2u);
    setenv("MANDRA_HOME", home_.c_str(), 1);
}

// Without a desktop setting or a display server nothing takes the picture: "TileWallpaper" and
// "Wallpaper" stay as they were when the wallpaper is not kept, and the picture is not named.
TEST_F(CaptureFolderTest, DesktopValuesOfTheStoreAroundAFailedWallpaper) {
    const char* display = std::getenv("DISPLAY");
    // The text is copied before unsetenv, because the pointer from getenv may not outlive a change
    // to the environment.
    const std::string saved_display = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    unsetenv("XDG_CURRENT_DESKTOP");
    WriteRegString(kHiveCurrentUser, kDesktopKeyPath, "TileWallpaper", "0");
    WriteRegString(kHiveCurrentUser, kDesktopKeyPath, "Wallpaper", "/old/picture.bmp");
    auto value = [](const char* name) {
        // The buffer starts zeroed, so a value that can't be read comes back as an empty string.
        char buffer[260] = {};
        ReadRegString(kHiveCurrentUser, kDesktopKeyPath, name, buffer, sizeof buffer);
        return std::string(buffer);
    };
    EXPECT_FALSE(SetWallpaper(home_ + "/BACK0001.BMP", false, true));
    EXPECT_EQ(value("TileWallpaper"), "0");
    EXPECT_EQ(value("Wallpaper"), "/old/picture.bmp");
    // With keep set, the tile value is written and stays at 1 even though the call fails, while
    // the picture is named only after a desktop has taken it.
    EXPECT_FALSE(SetWallpaper(home_ + "/BACK0001.BMP", true, true));
    EXPECT_EQ(value("TileWallpaper"), "1");
    EXPECT_EQ(value("Wallpaper"), "/old/picture.bmp");
    if (!saved_display.empty()) setenv("DISPLAY", saved_display.c_str(), 1);
}

TEST(Wallpaper, DesktopsAndTheirCommands) {
    struct Case {
        const char* value;
        WallpaperDesktop desktop;
    };
    // The variable can be a colon-separated list, so a known name has to be found inside it.
    // Unknown or empty values fall back to drawing on the root window.
    for (const Case& c : {Case{"GNOME", WallpaperDesktop::Gnome}, Case{"ubuntu:GNOME", WallpaperDesktop::Gnome},
                          Case{"X-Cinnamon", WallpaperDesktop::Cinnamon}, Case{"MATE", WallpaperDesktop::Mate},
                          Case{"KDE", WallpaperDesktop::Plasma}, Case{"XFCE", WallpaperDesktop::Xfce},
                          Case{"", WallpaperDesktop::RootWindow}, Case{"i3", WallpaperDesktop::RootWindow}}) {
        EXPECT_EQ(DetectDesktop(c.value), c.desktop) << c.value;
    }
    EXPECT_EQ(DetectDesktop(nullptr), WallpaperDesktop::RootWindow);
    // A bare # would begin a fragment and a bare % an escape, so both are encoded, while the
    // slashes stay.
    EXPECT_EQ(FileUri("/tmp/a b#%.BMP"), "file:///tmp/a%20b%23%25.BMP");
    EXPECT_EQ(ScriptString("a'\"\\\n"), "\"a'\\\"\\\\\\u000a\"");
    const auto gnome = WallpaperCommands(WallpaperDesktop::Gnome, "/w/BACK0001.BMP", true);
    ASSERT_GE(gnome.size(), 2u);
    EXPECT_EQ(gnome[0], (std::vector<std::string>{"gsettings", "set", "org.gnome.desktop.background", "picture-uri",
                                                  "file:///w/BACK0001.BMP"}));
    EXPECT_EQ(gnome[1].back(), "wallpaper");
    const auto mate = WallpaperCommands(WallpaperDesktop::Mate, "/w/x.BMP", true);
    // This desktop's setting takes a plain path, where the first one takes a file URI.
    EXPECT_EQ(mate[0].back(), "/w/x.BMP");
    const auto plasma = WallpaperCommands(WallpaperDesktop::Plasma, "/w/x'); evil('.BMP", true);
    // The path is one element of an argument list, so its quotes and brackets need no escaping
    // here.
    EXPECT_EQ(plasma[0], (std::vector<std::string>{"plasma-apply-wallpaperimage", "/w/x'); evil('.BMP"}));
    // The path reaches the script only as a quoted string.
    EXPECT_NE(plasma[1].back().find("\"file:///w/x%27%29%3B%20evil%28%27.BMP\""), std::string::npos);
}

TEST(Wallpaper, ProgramsRunWithoutAShell) {
    EXPECT_TRUE(RunProgram({"true"}));
    EXPECT_FALSE(RunProgram({"false"}));
    // A program that can't be found is reported as false, like one that ends with a failing
    // status.
    EXPECT_FALSE(RunProgram({"mandra-no-such-program-here"}));
    std::string out;
    // A shell would split this at the semicolon and run x. Passed straight to the program it
    // arrives as one argument, and echo adds only the newline.
    EXPECT_TRUE(RunProgram({"echo", "a;b $(x)"}, &out));
    EXPECT_EQ(out, "a;b $(x)\n");
}

}  // namespace
}  // namespace mandra
