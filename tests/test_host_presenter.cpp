// The presenter on SDL's dummy video driver: what it draws and when it skips a frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fixed_engine.h"
#include "host/presenter.h"

namespace mandra {
namespace {

// Gives each test a freshly started SDL and a hidden 8 x 4 window. A test's own Presenter is a
// local of its body and so is gone before TearDown destroys the window.
class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("t", 0, 0, 8, 4, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed, and then there may be no window.
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    SDL_Window* window_ = nullptr;
};

// Every pixel of the window's surface is its entry's colour.
void ExpectShows(SDL_Window* window, const FixedEngine& engine) {
    // Fetched anew on each call, because SDL replaces the surface when the window's size changes.
    // Only the frame's own area is compared, so the window may be larger.
    SDL_Surface* shown = SDL_GetWindowSurface(window);
    ASSERT_NE(shown, nullptr);
    // The loop below reads whole 32-bit pixels, so another depth must stop it here.
    ASSERT_EQ(shown->format->BytesPerPixel, 4);
    for (int32_t y = 0; y < engine.height; ++y) {
        for (int32_t x = 0; x < engine.width; ++x) {
            const uint32_t pixel = static_cast<const uint32_t*>(shown->pixels)[y * shown->pitch / 4 + x];
            uint8_t r = 0, g = 0, b = 0;
            SDL_GetRGB(pixel, shown->format, &r, &g, &b);
            const uint32_t want = engine.colours[engine.entries[static_cast<size_t>(y) * engine.width + x]];
            EXPECT_EQ((static_cast<uint32_t>(r) << 16) | (g << 8) | b, want) << x << "," << y;
        }
    }
}

// Follows one presenter through a chain of changes; each step relies on what the previous one left
// on the window.
TEST_F(PresenterTest, DrawsTheEntriesThroughTheColoursOnlyWhenSomethingChanged) {
    FixedEngine engine(8, 4);
    for (size_t i = 0; i < engine.entries.size(); ++i) engine.entries[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 10 + i);
    // All entries get different colours, so a wrong lookup cannot show the right one.
    for (int e = 0; e < 256; ++e) engine.colours[e] = 0x000100u * static_cast<uint32_t>(e) + 0x7;
    engine.colours[0] = 0;

    Presenter presenter;
    ASSERT_TRUE(presenter.open(window_, true));
    EXPECT_TRUE(presenter.present(engine, false));
    ExpectShows(window_, engine);
    EXPECT_FALSE(presenter.present(engine, false));  // nothing changed

    // New colours: every row again.
    engine.colours[12] = 0xFF0000;
    engine.colour++;
    EXPECT_TRUE(presenter.present(engine, false));
    // Only one pixel uses entry 12, yet all four rows go out. The count is that of the last frame
    // and does not add up over frames.
    EXPECT_EQ(presenter.rows_sent(), 4);
    ExpectShows(window_, engine);

    // A drawn frame: only the rows that differ.
    engine.entries[2 * 8 + 5] = 200;
    engine.raster++;
    EXPECT_TRUE(presenter.present(engine, false));
    EXPECT_EQ(presenter.rows_sent(), 1);
    EXPECT_EQ(presenter.pixels_sent(), 1);
    ExpectShows(window_, engine);
    engine.entries[0 * 8 + 1] = 201;
    engine.entries[1 * 8 + 6] = 202;
    engine.raster++;
    EXPECT_TRUE(presenter.present(engine, false));
    EXPECT_EQ(presenter.rows_sent(), 2);
    // The two rows share one rectangle, so 12 pixels are sent for 2 changed ones.
    EXPECT_EQ(presenter.pixels_sent(), 2 * 6);  // columns 1 to 6 of rows 0 and 1
    ExpectShows(window_, engine);

    // The versions moved but the picture is the same: nothing to send.
    engine.raster++;
    engine.colour++;
    EXPECT_FALSE(presenter.present(engine, false));

    EXPECT_TRUE(presenter.present(engine, true));  // an expose draws anyway
    presenter.fill_black();
    EXPECT_TRUE(presenter.present(engine, false));  // after blanking the picture comes back
    ExpectShows(window_, engine);
    // Six calls returned true. The two that returned false and fill_black() do not count.
    EXPECT_EQ(presenter.presented_frames(), 6u);
}

// Without a version change the presenter still compares the picture on every kIdleChecksEvery-th
// call, which is how such drawing reaches the window.
TEST_F(PresenterTest, DrawingWithinOneFrameShowsWithoutAVersionChange) {
    // A long draw (a wipe) goes on inside one frame while the colours stand still.
    FixedEngine engine(8, 4);
    for (int e = 0; e < 256; ++e) engine.colours[e] = 0x010203u * static_cast<uint32_t>(e);
    Presenter presenter;
    ASSERT_TRUE(presenter.open(window_, true));
    ASSERT_TRUE(presenter.present(engine, false));
    engine.entries[3 * 8 + 1] = 77;
    // Counts the calls that drew nothing. The limit of 100 makes a presenter that never notices
    // fail the test instead of hanging it.
    uint32_t calls = 0;
    while (!presenter.present(engine, false) && calls < 100) ++calls;
    EXPECT_EQ(calls + 1, Presenter::kIdleChecksEvery);
    EXPECT_EQ(presenter.rows_sent(), 1);
    ExpectShows(window_, engine);
}

TEST_F(PresenterTest, AWindowLargerThanTheFrameIsBlackAroundIt) {
    FixedEngine engine(8, 4);
    for (size_t i = 0; i < engine.entries.size(); ++i) engine.entries[i] = static_cast<uint8_t>(20 + i);
    // The added 0x101010 keeps the entries in use, 20 to 51, from being black, so picture pixels
    // outside the frame would be noticed.
    for (int e = 0; e < 256; ++e) engine.colours[e] = 0x030201u * static_cast<uint32_t>(e) + 0x101010u;
    Presenter presenter;
    ASSERT_TRUE(presenter.open(window_, true));
    ASSERT_TRUE(presenter.present(engine, false));
    SDL_SetWindowSize(window_, 12, 7);  // the expose that follows a resize draws anyway
    ASSERT_TRUE(presenter.present(engine, true));
    ExpectShows(window_, engine);
    SDL_Surface* shown = SDL_GetWindowSurface(window_);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->w, 12);
    for (int32_t y = 0; y < 7; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            if (x < 8 && y < 4) continue;
            // The mask drops the top byte, which holds no colour.
            EXPECT_EQ(static_cast<const uint32_t*>(shown->pixels)[y * shown->pitch / 4 + x] & 0xFFFFFFu, 0u) << x << "," << y;
        }
    }
}

// Bands trade a few unchanged rows for fewer rectangles. Rows are added in rising order, and a
// band's columns are widened to cover all its rows.
TEST(RowBands, NearRowsShareABandAndItsColumns) {
    struct Row {
        int32_t row, left, right;
    };
    struct Band {
        int32_t first, count, left, right;
        bool operator==(const Band&) const = default;
    };
    struct Case {
        std::vector<Row> rows;
        std::vector<Band> bands;
    };
    const Case cases[] = {
        {{}, {}},
        {{{5, 2, 9}}, {{5, 1, 2, 9}}},
        {{{0, 4, 6}, {1, 0, 5}, {2, 5, 12}}, {{0, 3, 0, 12}}},
        {{{0, 0, 1}, {8, 3, 4}}, {{0, 9, 0, 4}}},  // a gap of 7 rows is sent along
        {{{0, 0, 1}, {9, 0, 1}}, {{0, 10, 0, 1}}},  // 8 still
        {{{0, 0, 1}, {10, 7, 8}}, {{0, 1, 0, 1}, {10, 1, 7, 8}}},
        {{{3, 0, 2}, {4, 0, 2}, {40, 1, 3}, {41, 1, 3}, {100, 0, 9}}, {{3, 2, 0, 2}, {40, 2, 1, 3}, {100, 1, 0, 9}}},
    };
    for (const Case& c : cases) {
        std::vector<RowBand> bands;
        // With the limit 8, rows 0 and 9 have 8 unchanged rows between them and share a band,
        // while 0 and 10 have 9 and do not.
        for (const Row& r : c.rows) AddChangedRow(bands, r.row, r.left, r.right, 8);
        std::vector<Band> got;
        for (const RowBand& b : bands) got.push_back({b.first, b.count, b.left, b.right});
        EXPECT_EQ(got, c.bands) << c.rows.size() << " rows";
    }
}

// The end is one past the last difference: changes at 3 and 11 give 3 and 12. Equal rows give
// first = count and end = 0, an empty range.
TEST(RowDifference, FirstAndLastChangedColumn) {
    // Lengths around the 8-byte steps, with the differences at the ends and inside.
    struct Case {
        int32_t count;
        std::vector<int32_t> changed;
        int32_t first, end;
    };
    const Case cases[] = {
        {0, {}, 0, 0},        {5, {}, 5, 0},           {16, {}, 16, 0},     {1, {0}, 0, 1},
        {8, {7}, 7, 8},       {9, {8}, 8, 9},          {17, {0, 16}, 0, 17}, {20, {3, 11}, 3, 12},
        {1920, {957}, 957, 958}, {23, {8, 15}, 8, 16},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> a(static_cast<size_t>(c.count), 7), b = a;
        for (int32_t i : c.changed) b[static_cast<size_t>(i)] = 9;
        EXPECT_EQ(FirstDifference(a.data(), b.data(), c.count), c.first) << c.count;
        EXPECT_EQ(EndOfDifference(a.data(), b.data(), c.count), c.end) << c.count;
    }
}

TEST(ConvertRow, LooksUpEveryEntry) {
    ColourTable colours{};
    // The low byte of each colour is its own index, so a wrong result tells which entry was looked
    // up.
    for (int e = 0; e < 256; ++e) colours[e] = 0xABCD00u + static_cast<uint32_t>(e);
    const uint8_t entries[] = {0, 9, 10, 245, 246, 255};
    uint32_t out[6] = {};
    ConvertRowToXrgb(entries, 6, colours, out);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], 0xABCD00u + entries[i]);
}

TEST_F(PresenterTest, EmptyViewDrawsNothing) {
    // An engine that never started: its view is empty, with no pixels to read.
    class Stopped final : public SaverEngine {
        bool start(const DisplayStart&) override { return false; }
        void stop() override {}
        bool running() const override { return false; }
        FrameView view() const override { return {}; }
        uint32_t raster_version() const override { return 0; }
        uint32_t colour_version() const override { return 0; }
        void request(HostAction, int32_t) override {}
    } stopped;
    Presenter presenter;
    ASSERT_TRUE(presenter.open(window_, true));
    // Even an expose, which otherwise forces a draw, must not draw from an empty view.
    EXPECT_FALSE(presenter.present(stopped, true));
}

}  // namespace
}  // namespace mandra
