/*
 * Draws a test picture of palette indices on one thread and turns the colours behind them on
 * another. The start method fills the buffers and launches the render thread, which paints the
 * rings once and then launches the palette thread itself. Both loops run until running_ drops to
 * 0, and stop then joins them. The window's side sends requests through atomic flags that the
 * loops read on each pass, and it can tell new pixels or colours by the two version counters.
 */
#include "host/standin_engine.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace mandra {

namespace {

constexpr int32_t kLargestSide = 16384;
constexpr int kFrameSleepMs = 20;
constexpr int kPaletteTickMs = 20;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t Rgb(int r, int g, int b) { return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b; }

// A smooth colour wheel over the 236 animated indices, turned by offset.
uint32_t WheelColour(int index, int offset) {
    // With index and offset both in 0..235 the sum is never negative, so t stays in 0..1 (1
    // excluded).
    const double t = (index + offset) % kAnimatedIndexCount / static_cast<double>(kAnimatedIndexCount);
    const double pi2 = 6.283185307179586;
    // The sine maps to 0..255, which Rgb needs because it does not mask its parts. At t = 0 the
    // channels are 127, 237 and 17.
    auto channel = [&](double phase) { return static_cast<int>(127.5 + 127.5 * std::sin(pi2 * (t + phase))); };
    return Rgb(channel(0.0), channel(1.0 / 3), channel(2.0 / 3));
}

}  // namespace

bool StandInEngine::start(const DisplayStart& start) {
    const int32_t width = start.width, height = start.height;
    // A second start while running succeeds without looking at the new size; the picture keeps its
    // old one until stop.
    if (running()) return true;
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) return false;
    width_ = width;
    height_ = height;
    entries_.assign(static_cast<size_t>(width) * height, kEntryBlack);
    for (int e = 0; e < 256; ++e) colours_[e] = Rgb(e, e, e);  // the static entries: greys
    colours_[kEntryBlack] = 0;
    colours_[kEntryWhite] = 0xFFFFFF;
    for (int i = 0; i < kAnimatedIndexCount; ++i) colours_[kFirstAnimatedEntry + i] = WheelColour(i, 0);
    colour_version_.fetch_add(1, std::memory_order_relaxed);
    // Set before the thread exists, because the render loop ends as soon as it sees 0.
    running_.store(1, std::memory_order_relaxed);
    render_thread_ = std::thread([this] { render_loop(); });
    return true;
}

void StandInEngine::stop() {
    running_.store(0, std::memory_order_relaxed);
    // The render thread is joined first because it is the one that assigns palette_thread_;
    // afterwards that handle can no longer change. Both joins are also needed before another
    // start, as assigning to a joinable std::thread terminates the program.
    if (render_thread_.joinable()) render_thread_.join();
    if (palette_thread_.joinable()) palette_thread_.join();
}

FrameView StandInEngine::view() const {
    if (entries_.empty()) return {};
    // The view points into the engine's own buffers and copies nothing. They outlive stop, but the
    // next start refills entries_, so a view should not be kept across it.
    return FrameView{entries_.data(), width_, height_, width_, &colours_};
}

void StandInEngine::request(HostAction action, int32_t value) {
    switch (action) {
        case HostAction::SetRenderPaused: render_paused_.store(value, std::memory_order_relaxed); break;
        case HostAction::SetPalettePaused: palette_paused_.store(value, std::memory_order_relaxed); break;
        case HostAction::Throttle: throttle_.store(NextThrottle(throttle_.load(), value), std::memory_order_relaxed); break;
        case HostAction::ForceExtreme: force_extreme_.store(value, std::memory_order_relaxed); break;
        case HostAction::NegateDirection: direction_.store(-direction_.load(), std::memory_order_relaxed); break;
        default: break;
    }
}

void StandInEngine::render_loop() {
    pthread_setname_np(pthread_self(), "mandra-render");
    // Rings of indices once; the palette thread makes them move. Then a figure every frame.
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            const int64_t dx = x - width_ / 2, dy = y - height_ / 2;
            // Each ring is 3 pixels wide: distance 30 gives ring 10, and from distance 708 ring
            // 236 wraps round to the first animated entry.
            const int ring = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)) / 3.0);
            entries_[static_cast<size_t>(y) * width_ + x] = static_cast<uint8_t>(kFirstAnimatedEntry + ring % kAnimatedIndexCount);
        }
    }
    raster_version_.fetch_add(1, std::memory_order_relaxed);
    palette_thread_ = std::thread([this] { palette_loop(); });
    for (uint32_t frame = 1; running(); ++frame) {
        if (render_paused_.load(std::memory_order_relaxed)) {
            Sleep(10);
            // The loop's ++frame still runs here, so the figure moves on unseen during a pause and
            // reappears further along its path.
            continue;
        }
        draw_frame(frame);
        raster_version_.fetch_add(1, std::memory_order_relaxed);
        Sleep(kFrameSleepMs + 10 * throttle_.load(std::memory_order_relaxed));
    }
}

void StandInEngine::draw_frame(uint32_t frame) {
    // A Lissajous point trail in white, or in black and grey while Shift holds the extremes.
    const double t = frame * 0.02;
    // The centre stays within 5% to 95% of each side: a width of 801 gives x from about 40 to 760.
    const int32_t cx = static_cast<int32_t>((0.5 + 0.45 * std::sin(3 * t)) * (width_ - 1));
    const int32_t cy = static_cast<int32_t>((0.5 + 0.45 * std::sin(2 * t + 0.5)) * (height_ - 1));
    const int extreme = force_extreme_.load(std::memory_order_relaxed);
    const uint8_t entry = extreme == 2 ? kEntryBlack : (extreme == 1 ? 128 : kEntryWhite);
    // The radius is 11 at a width of 800 and never less than 1. Near an edge the disc can reach
    // outside, hence the bounds tests below.
    const int32_t r = width_ / 80 + 1;
    for (int32_t y = cy - r; y <= cy + r; ++y) {
        if (y < 0 || y >= height_) continue;
        for (int32_t x = cx - r; x <= cx + r; ++x) {
            if (x < 0 || x >= width_) continue;
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) entries_[static_cast<size_t>(y) * width_ + x] = entry;
        }
    }
}

void StandInEngine::palette_loop() {
    pthread_setname_np(pthread_self(), "mandra-palette");
    int offset = 0;
    while (running()) {
        if (!palette_paused_.load(std::memory_order_relaxed)) {
            // Adding the count keeps the remainder from going negative: offset 0 with direction -1
            // gives 235.
            offset = (offset + direction_.load(std::memory_order_relaxed) + kAnimatedIndexCount) % kAnimatedIndexCount;
            for (int i = 0; i < kAnimatedIndexCount; ++i) colours_[kFirstAnimatedEntry + i] = WheelColour(i, offset);
            colour_version_.fetch_add(1, std::memory_order_relaxed);
        }
        Sleep(kPaletteTickMs);
    }
}

}  // namespace mandra
