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
    bool start(int32_t, int32_t) override { return true; }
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

TEST_F(PresenterTest, DrawsTheEntriesThroughTheColoursOnlyWhenSomethingChanged) {
    FixedEngine engine(8, 4);
    for (size_t i = 0; i < engine.entries.size(); ++i) engine.entries[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 10 + i);
    for (int e = 0; e < 256; ++e) engine.colours[e] = 0x000100u * static_cast<uint32_t>(e) + 0x7;
    engine.colours[0] = 0;

    Presenter presenter;
    ASSERT_TRUE(presenter.open(window_, true));
    EXPECT_TRUE(presenter.present(engine, false));
    // The software renderer draws into the window's surface: every pixel is its entry's colour.
    SDL_Surface* shown = SDL_GetWindowSurface(window_);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->format->BytesPerPixel, 4);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const uint32_t pixel = static_cast<const uint32_t*>(shown->pixels)[y * shown->pitch / 4 + x];
            uint8_t r = 0, g = 0, b = 0;
            SDL_GetRGB(pixel, shown->format, &r, &g, &b);
            const uint32_t want = engine.colours[engine.entries[static_cast<size_t>(y) * 8 + x]];
            EXPECT_EQ((static_cast<uint32_t>(r) << 16) | (g << 8) | b, want) << x << "," << y;
        }
    }
    EXPECT_FALSE(presenter.present(engine, false));  // nothing changed
    engine.colour++;
    EXPECT_TRUE(presenter.present(engine, false));
    engine.raster++;
    EXPECT_TRUE(presenter.present(engine, false));
    EXPECT_FALSE(presenter.present(engine, false));
    EXPECT_TRUE(presenter.present(engine, true));  // an expose draws anyway
    presenter.fill_black();
    EXPECT_TRUE(presenter.present(engine, false));  // after blanking the picture comes back
    EXPECT_EQ(presenter.presented_frames(), 5u);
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
        bool start(int32_t, int32_t) override { return false; }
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
