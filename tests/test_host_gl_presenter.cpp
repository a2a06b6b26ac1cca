// The CPU and the GPU presenter under a private Xvfb (the GPU path on Mesa's software renderer):
// for a set of frames and palettes both windows show every entry in its colour, pixel for pixel.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) after the test framework's names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixed_engine.h"
#include "host/overlay_paint.h"
#include "host/presenter.h"
#include "host_xvfb.h"

#if defined(__SANITIZE_ADDRESS__)
// Mesa's software driver keeps a few blocks to the end of the process and is unloaded before
// LeakSanitizer looks, so nothing names them: leaks are not checked in this program.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace mandra {
namespace {

// The window's pixels as 0xRRGGBB, read back from the X server.
std::vector<uint32_t> WindowPixels(SDL_Window* window, int32_t w, int32_t h) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    XSync(info.info.x11.display, False);
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out[static_cast<size_t>(y) * w + x] = XGetPixel(image, x, y) & 0xFFFFFFu;
    XDestroyImage(image);
    return out;
}

// Pixels that are not their entry's colour, or inside a box not the box's own.
int64_t Differences(const std::vector<uint32_t>& shown, const FixedEngine& e,
                    const std::vector<BoxPicture>& boxes = {}) {
    if (shown.size() != e.entries.size()) return -1;
    std::vector<uint32_t> want(shown.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = e.colours[e.entries[i]] & 0xFFFFFFu;
    for (int32_t y = 0; y < e.height; ++y) CompositeBoxRow(boxes, y, 0, e.width, want.data() + static_cast<size_t>(y) * e.width);
    int64_t n = 0;
    for (size_t i = 0; i < shown.size(); ++i) n += shown[i] != want[i];
    return n;
}

// A step of the table: what changes before the next present.
enum class Change { First, Colours, SomeRows, ColoursAndRows, Nothing, Forced };

void Apply(Change c, int step, FixedEngine& e) {
    auto recolour = [&] {
        for (int i = 0; i < 256; ++i)
            e.colours[i] = (static_cast<uint32_t>(i * 37 + step * 91) & 0xFF) << 16 |
                           (static_cast<uint32_t>(i * 11 + step * 7) & 0xFF) << 8 |
                           (static_cast<uint32_t>(255 - i + step) & 0xFF);
        e.colours[0] = 0;
        ++e.colour;
    };
    auto redraw_rows = [&] {
        for (int32_t y = step % 5; y < e.height; y += 7)
            for (int32_t x = step; x < e.width; x += 3)
                e.entries[static_cast<size_t>(y) * e.width + x] = static_cast<uint8_t>((x * y + step * 13) % 256);
        ++e.raster;
    };
    switch (c) {
        case Change::First:
            for (size_t i = 0; i < e.entries.size(); ++i) e.entries[i] = static_cast<uint8_t>((i * 7) % 256);
            recolour();
            break;
        case Change::Colours:
            recolour();
            break;
        case Change::SomeRows:
            redraw_rows();
            break;
        case Change::ColoursAndRows:
            recolour();
            redraw_rows();
            break;
        case Change::Nothing:
        case Change::Forced:
            break;
    }
}

TEST(GlPresenter, CpuAndGpuShowTheSamePixelsForEveryFrameAndPalette) {
    char home[] = "/tmp/mandra-gl-presenter-XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    setenv("MANDRA_HOME", home, 1);
    setenv("MANDRA_SHM", ("/mandra-gl-presenter-" + std::to_string(getpid())).c_str(), 1);
    PrivateXServer x;
    x.start("320x240x24");
    if (x.display.empty()) GTEST_SKIP() << "no Xvfb";
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    constexpr int32_t kW = 61, kH = 37;  // odd sizes: rows not a multiple of 4 bytes
    SDL_Window* cpu_window = SDL_CreateWindow("cpu", 0, 0, kW, kH, SDL_WINDOW_BORDERLESS);
    SDL_Window* gpu_window = SDL_CreateWindow("gpu", 100, 100, kW, kH, SDL_WINDOW_BORDERLESS);
    ASSERT_NE(cpu_window, nullptr);
    ASSERT_NE(gpu_window, nullptr);
    {
        Presenter cpu, gpu;
        setenv("MANDRA_PRESENT", "cpu", 1);
        ASSERT_TRUE(cpu.open(cpu_window, false));
        EXPECT_FALSE(cpu.on_gpu());
        setenv("MANDRA_PRESENT", "gl", 1);
        ASSERT_TRUE(gpu.open(gpu_window, false));
        ASSERT_TRUE(gpu.on_gpu()) << "no OpenGL context on the software renderer";
        unsetenv("MANDRA_PRESENT");

        FixedEngine engine(kW, kH);
        const Change steps[] = {Change::First,   Change::SomeRows, Change::Colours, Change::Nothing,
                                Change::ColoursAndRows, Change::SomeRows, Change::Forced,  Change::Colours};
        int step = 0;
        for (Change c : steps) {
            Apply(c, step, engine);
            const bool force = c == Change::Forced;
            const bool cpu_drew = cpu.present(engine, force);
            const bool gpu_drew = gpu.present(engine, force);
            EXPECT_EQ(cpu_drew, gpu_drew) << "step " << step;
            EXPECT_EQ(gpu_drew, c != Change::Nothing) << "step " << step;
            if (c == Change::SomeRows) {
                EXPECT_LT(gpu.rows_sent(), kH) << "only the rows that changed";
            }
            EXPECT_EQ(Differences(WindowPixels(cpu_window, kW, kH), engine), 0) << "cpu, step " << step;
            EXPECT_EQ(Differences(WindowPixels(gpu_window, kW, kH), engine), 0) << "gpu, step " << step;
            ++step;
        }

        // The overlay's boxes over the frame, one reaching past the window's edge.
        std::vector<BoxPicture> boxes(2);
        boxes[0] = BoxPicture{5, 4, 10, 6, std::vector<uint32_t>(60)};
        boxes[1] = BoxPicture{kW - 7, kH - 5, 12, 9, std::vector<uint32_t>(108)};
        for (size_t i = 0; i < 60; ++i) boxes[0].pixels[i] = 0x102030u * static_cast<uint32_t>(i % 7) + 0x0A0B0Cu;
        for (size_t i = 0; i < 108; ++i) boxes[1].pixels[i] = 0xF0E0D0u - 0x010203u * static_cast<uint32_t>(i);
        cpu.set_boxes(&boxes, 1);
        gpu.set_boxes(&boxes, 1);
        for (Change c : {Change::Nothing, Change::SomeRows, Change::Colours}) {
            Apply(c, step, engine);
            EXPECT_TRUE(cpu.present(engine, false));
            EXPECT_TRUE(gpu.present(engine, false));
            EXPECT_EQ(Differences(WindowPixels(cpu_window, kW, kH), engine, boxes), 0) << "cpu, boxes, step " << step;
            EXPECT_EQ(Differences(WindowPixels(gpu_window, kW, kH), engine, boxes), 0) << "gpu, boxes, step " << step;
            ++step;
        }
    }
    SDL_DestroyWindow(cpu_window);
    SDL_DestroyWindow(gpu_window);
    SDL_Quit();
    x.stop();
    rmdir(home);
}

}  // namespace
}  // namespace mandra
