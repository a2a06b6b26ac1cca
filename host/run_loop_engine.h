// The display engine behind the saver window's seam: the run loop on its render and palette
// threads (run/render_threads.h). The window thread only starts, stops, reads the picture and
// hands key operations over as single values that the run's own threads serve.
#pragma once
#include <memory>

#include "run/render_threads.h"
#include "run/run_loop.h"
#include "host/engine_seam.h"
#include "sound/spectrum_frame.h"

namespace mandra {

struct EngineContext;

class RunLoopEngine final : public SaverEngine {
public:
    // saver_key_existed: noted at start-up before the key was created (false on a user's first
    // run). refresh_rate: of the display the window is on, 0 when unknown; a start record that
    // knows the rate replaces it.
    RunLoopEngine(bool saver_key_existed, uint32_t refresh_rate);
    ~RunLoopEngine() override;

    bool start(const DisplayStart& start) override;
    void stop() override;
    bool running() const override;
    FrameView view() const override;
    uint32_t raster_version() const override;
    uint32_t colour_version() const override;
    void request(HostAction action, int32_t value) override;
    void pointer_moved(int32_t x, int32_t y) override;

private:
    bool saver_key_existed_;
    uint32_t refresh_rate_;
    SharedFrameHandle block_;
    // Shared with the render thread: a thread that does not end in time keeps them alive.
    std::shared_ptr<EngineContext> ctx_;
    std::shared_ptr<FrameSurface> surface_;
    std::shared_ptr<RunEngine> engine_;
    RenderThreads threads_;
    bool abandoned_ = false;  // a render thread outlived StopRender's wait
};

}  // namespace mandra
