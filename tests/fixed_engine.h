// A saver engine that shows a frame the test sets: entries, colours and their change counters, for
// the presenter's tests.
#pragma once
#include <cstdint>
#include <vector>

#include "host/engine_seam.h"

namespace mandra {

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

}  // namespace mandra
