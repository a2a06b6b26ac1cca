// A small engine behind the saver window's seam until the run loop is connected: a render thread
// that draws moving rings of palette indices and a palette thread that cycles the colours behind
// them. It honours the pause flags, the throttle and force-extreme like the real threads will.
#pragma once
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "host/engine_seam.h"

namespace mandra {

class StandInEngine final : public SaverEngine {
public:
    StandInEngine() = default;
    ~StandInEngine() override { stop(); }

    bool start(int32_t width, int32_t height) override;
    void stop() override;
    bool running() const override { return running_.load(std::memory_order_relaxed) != 0; }
    FrameView view() const override;
    uint32_t raster_version() const override { return raster_version_.load(std::memory_order_relaxed); }
    uint32_t colour_version() const override { return colour_version_.load(std::memory_order_relaxed); }
    void request(HostAction action, int32_t value) override;

private:
    void render_loop();
    void palette_loop();
    void draw_frame(uint32_t frame);

    int32_t width_ = 0, height_ = 0;
    std::vector<uint8_t> entries_;
    ColourTable colours_{};
    std::atomic<int32_t> running_{0};
    std::atomic<int32_t> render_paused_{0};
    std::atomic<int32_t> palette_paused_{0};
    std::atomic<int32_t> throttle_{0};
    std::atomic<int32_t> force_extreme_{0};
    std::atomic<int32_t> direction_{1};
    std::atomic<uint32_t> raster_version_{0};
    std::atomic<uint32_t> colour_version_{0};
    std::thread render_thread_;
    std::thread palette_thread_;
};


}  // namespace mandra
