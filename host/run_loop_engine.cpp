/*
 * Builds and owns what a display run needs: a module context made once and reused, plus a picture
 * surface and run state made anew by each start that gets past its checks. The run state holds raw
 * pointers to the other two, so this object's shared pointers must outlast the render thread.
 * After a stop all three stay in place, which keeps the last picture readable and lets the next
 * start take over the throttle, frame counter and start tick.
 */
#include "host/run_loop_engine.h"

#include "core/context.h"
#include "core/frame_surface.h"
#include "host/frame_hooks.h"
#include "modules/registry.h"

namespace mandra {

namespace {
// Inclusive limit for each side: 16384 is accepted, 16385 makes start return false.
constexpr int32_t kLargestSide = 16384;
}

RunLoopEngine::RunLoopEngine(bool saver_key_existed, uint32_t refresh_rate)
    : saver_key_existed_(saver_key_existed), refresh_rate_(refresh_rate) {}

RunLoopEngine::~RunLoopEngine() {
    stop();
    // An abandoned render thread still reads the block through the context's frame pointer, so the
    // mapping is then left open.
    if (!abandoned_) CloseSharedFrame(block_);
}

bool RunLoopEngine::start(const DisplayStart& start) {
    const int32_t width = start.width;
    const int32_t height = start.height;
    // Stored ahead of the running check: a call during a run returns true and changes these values
    // only for the next start.
    saver_key_existed_ = start.saver_key_existed;
    if (start.refresh_rate != 0) refresh_rate_ = start.refresh_rate;
    if (running()) return true;
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) return false;
    if (!ctx_) {
        ctx_ = std::make_shared<EngineContext>();
        InstallBuiltinModules(*ctx_);
        // The block the window opened, through a view of our own: a render thread that outlives
        // StopRender's wait must not find the window's view unmapped when the window closes.
        if (OpenSharedFrame(block_)) ctx_->frame = block_.frame;
        else ctx_->frame = start.frame;
        if (ctx_->frame == nullptr) return false;
        SetCurrentContext(ctx_.get());
    }
    // Keys flipped while the display was stopped carry into the new run, and so do the
    // process's frame counter and first start tick (neither is reset by a restart).
    auto engine = std::make_shared<RunEngine>();
    if (engine_) {
        engine->state.throttle.store(engine_->state.throttle.load());
        engine->state.frame_counter.store(engine_->state.frame_counter.load());
        engine->state.start_tick = engine_->state.start_tick;
    }
    surface_ = std::make_shared<FrameSurface>(width, height);
    engine->ctx = ctx_.get();
    engine->surface = surface_.get();
    engine->saver_key_existed = saver_key_existed_;
    const uint32_t refresh = refresh_rate_;
    // Captured by value, so the hook depends on neither this object nor the start record.
    engine->hooks.display_refresh_rate = [refresh] { return refresh; };
    const bool reaches_bottom = start.reaches_screen_bottom;
    engine->hooks.window_reaches_screen_bottom = [reaches_bottom] { return reaches_bottom; };
    engine->hooks.set_process_priority = SetProcessPriorityClass;
    InstallFrameHooks(*engine, start);
    engine_ = engine;
    return threads_.StartRender(engine_);
}

void RunLoopEngine::stop() {
    if (!engine_) return;
    if (!threads_.StopRender()) {
        // The render thread is still inside a draw: what it uses must outlive this object.
        abandoned_ = true;
        // Never deleted, these heap copies each hold one reference for good, so the counts cannot
        // reach zero when the members go.
        new std::shared_ptr<EngineContext>(ctx_);
        new std::shared_ptr<FrameSurface>(surface_);
    }
}

bool RunLoopEngine::running() const { return threads_.rendering(); }

FrameView RunLoopEngine::view() const {
    // Before the first start there is no surface, and the caller gets an empty view.
    if (!surface_) return {};
    return FrameView{surface_->entries(), surface_->width(), surface_->height(), surface_->stride(),
                     &surface_->colours()};
}

uint32_t RunLoopEngine::raster_version() const {
    return engine_ ? engine_->state.frame_counter.load(std::memory_order_relaxed) : 0;
}

uint32_t RunLoopEngine::colour_version() const {
    return surface_ ? surface_->colour_version().load(std::memory_order_relaxed) : 0;
}

void RunLoopEngine::pointer_moved(int32_t x, int32_t y) {
    if (!ctx_) return;
    // Two separate stores: a reader may briefly pair the new x with the old y.
    ctx_->pointer_x.store(x, std::memory_order_relaxed);
    ctx_->pointer_y.store(y, std::memory_order_relaxed);
}

void RunLoopEngine::request(HostAction action, int32_t value) {
    if (!engine_ || !ctx_) return;
    RunState& st = engine_->state;
    SpectrumFrame& block = *ctx_->frame;
    switch (action) {
        case HostAction::ToggleRandom: st.toggle_random.store(1); break;
        case HostAction::ForceExtreme: ctx_->force_extreme.store(value); break;
        case HostAction::ScreenShot: st.local_screen_shot.store(value); break;
        case HostAction::Wallpaper: st.local_wallpaper.store(1); break;
        case HostAction::Throttle:
            st.throttle.store(static_cast<uint32_t>(NextThrottle(static_cast<int32_t>(st.throttle.load()), value)));
            break;
        case HostAction::Capture: block.request_capture.store(1); break;
        case HostAction::Reinitialize: block.request_reinit.store(1); break;
        case HostAction::CustomPaletteCapture:
            // The capture request goes last, so a thread that acts on it finds the effect and the
            // colour flag already stored.
            st.palette_effect_request.store(kEffectCustom);
            st.capture_live_colours.store(1);
            block.request_capture.store(1);
            break;
        case HostAction::PaletteChangeNow: st.palette_new_ramps_request.store(1); break;
        // Counted rather than flagged: two quick presses add 2, where a stored 1 would merge them.
        case HostAction::NegateDirection: st.palette_direction_flips.fetch_add(1); break;
        case HostAction::SetPalettePaused: st.palette_suspended.store(value); break;
        case HostAction::SetRenderPaused: st.render_suspended.store(value); break;
        default: break;  // the overlay's and the player's keys are the window's own
    }
}

}  // namespace mandra
