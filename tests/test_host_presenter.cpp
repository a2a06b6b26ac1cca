// The presenter on SDL's dummy video driver: what it draws and when it skips a frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/presenter.h"

namespace mandra {
namespace {

class FixedEngine final : public SaverEngine {
public:
    FixedEngine(int32_t w, int32_t h) : width(w), height(h), entries(static_cast<size_t>(w) * h) {}
    bool start(const DisplayStart&) override { return true; }
    void stop() override {}
    bool running() const override { return true; }
    FrameView view() const override { return FrameView{entries.data(), width, height, width, &colours}; }
    uint32_t raster_version() const override { return raster; }
    uint32_t colour_version() const override { return colour; }
    void request(HostAction, int32_t) override {}

    int32_t width, height;
    std::vector<uint8_t> entries;
    ColourTable colours{};
    uint32_t raster = 0, colour = 0;
};

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("t", 0, 0, 8, 4, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    SDL_Window* window_ = nullptr;
};

// Every pixel of the window's surface is its entry's colour.
void ExpectShows(SDL_Window* window, const FixedEngine& engine) {
    SDL_Surface* shown = SDL_GetWindowSurface(window);
    ASSERT_NE(shown, nullptr);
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

TEST_F(PresenterTest, DrawsTheEntriesThroughTheColoursOnlyWhenSomethingChanged) {
    FixedEngine engine(8, 4);
    for (size_t i = 0; i < engine.entries.size(); ++i) engine.entries[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 10 + i);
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
    EXPECT_EQ(presenter.rows_sent(), 4);
    ExpectShows(window_, engine);

    // A drawn frame: only the rows that differ.
    engine.entries[2 * 8 + 5] = 200;
    engine.raster++;
    EXPECT_TRUE(presenter.present(engine, false));
    EXPECT_EQ(presenter.rows_sent(), 1);
    ExpectShows(window_, engine);

    // The versions moved but the picture is the same: nothing to send.
    engine.raster++;
    engine.colour++;
    EXPECT_FALSE(presenter.present(engine, false));

    EXPECT_TRUE(presenter.present(engine, true));  // an expose draws anyway
    presenter.fill_black();
    EXPECT_TRUE(presenter.present(engine, false));  // after blanking the picture comes back
    ExpectShows(window_, engine);
    EXPECT_EQ(presenter.presented_frames(), 5u);
}

TEST_F(PresenterTest, DrawingWithinOneFrameShowsWithoutAVersionChange) {
    // A long draw (a wipe) goes on inside one frame while the colours stand still.
    FixedEngine engine(8, 4);
    for (int e = 0; e < 256; ++e) engine.colours[e] = 0x010203u * static_cast<uint32_t>(e);
    Presenter presenter;
    ASSERT_TRUE(presenter.open(window_, true));
    ASSERT_TRUE(presenter.present(engine, false));
    engine.entries[3 * 8 + 1] = 77;
    uint32_t calls = 0;
    while (!presenter.present(engine, false) && calls < 100) ++calls;
    EXPECT_EQ(calls + 1, Presenter::kIdleChecksEvery);
    EXPECT_EQ(presenter.rows_sent(), 1);
    ExpectShows(window_, engine);
}

TEST(RowBands, NearRowsShareABand) {
    struct Case {
        std::vector<int32_t> rows;
        std::vector<std::pair<int32_t, int32_t>> bands;  // first, count
    };
    const Case cases[] = {
        {{}, {}},
        {{5}, {{5, 1}}},
        {{0, 1, 2}, {{0, 3}}},
        {{0, 8}, {{0, 9}}},      // a gap of 7 rows is sent along
        {{0, 9}, {{0, 10}}},     // 8 still
        {{0, 10}, {{0, 1}, {10, 1}}},
        {{3, 4, 40, 41, 100}, {{3, 2}, {40, 2}, {100, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<RowBand> bands;
        for (int32_t r : c.rows) AddChangedRow(bands, r, 8);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (const RowBand& b : bands) got.emplace_back(b.first, b.count);
        EXPECT_EQ(got, c.bands) << ::testing::PrintToString(c.rows);
    }
}

TEST(ConvertRow, LooksUpEveryEntry) {
    ColourTable colours{};
    for (int e = 0; e < 256; ++e) colours[e] = 0xABCD00u + static_cast<uint32_t>(e);
    const uint8_t entries[] = {0, 9, 10, 245, 246, 255};
    uint32_t out[6] = {};
    ConvertRowToXrgb(entries, 6, colours, out);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], 0xABCD00u + entries[i]);
}

TEST_F(PresenterTest, EmptyViewDrawsNothing) {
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
    EXPECT_FALSE(presenter.present(stopped, true));
}

}  // namespace
}  // namespace mandra
