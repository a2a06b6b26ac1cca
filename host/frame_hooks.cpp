/*
 * Connects a running engine to the window's overlay and capture service by filling the engine's
 * hooks with closures. These keep a plain pointer to the engine, which must outlive them, but
 * share ownership of the overlay and captures. Facts and picture are gathered anew at each call,
 * and a hook whose service is absent is left as it was.
 */
#include "host/frame_hooks.h"

#include <memory>

#include "core/context.h"
#include "core/frame_surface.h"
#include "host/overlay.h"
#include "host/screen_shots.h"
#include "run/run_loop.h"

namespace mandra {

namespace {

// After a mode switch the screen reports spurious changes for a moment.
constexpr uint32_t kModeSettleMs = 100;

// The colours are copied but the raster is only pointed at, so the result must not outlive the
// surface.
CaptureSource PictureAsShown(const FrameSurface& surface) {
    CaptureSource s;
    s.entries = surface.entries();
    s.width = surface.width();
    s.height = surface.height();
    s.stride = surface.stride();
    s.colours = surface.colours();
    return s;
}

OverlayFacts FactsOf(const RunEngine& e) {
    const SpectrumFrame& block = *e.ctx->frame;
    OverlayFacts f;
    f.display_name = e.display.name;
    f.sound_arriving = block.sound_arriving.load() != 0;
    f.track_change = block.track_change.load();
    f.track_a = LoadText(block.track_a);
    f.track_b = LoadText(block.track_b);
    f.track_c = LoadText(block.track_c);
    f.fps = e.state.fps.fps;
    f.show_name = e.options.show_name;
    f.show_info = e.options.show_info;
    return f;
}

}  // namespace

void InstallFrameHooks(RunEngine& e, const DisplayStart& start) {
    RunEngine* engine = &e;
    e.state.video_mode_changed = start.video_mode_changed;
    if (start.video_mode_changed) {
        e.hooks.wait_until_idle = [engine] { engine->ctx->clock->sleep(kModeSettleMs); };
    }
    if (std::shared_ptr<Overlay> overlay = start.overlay) {
        // Held by pointer so that copies of the closure share one flag, true for the first update
        // only.
        auto first = std::make_shared<bool>(true);
        e.hooks.update_overlay = [engine, overlay, first] {
            overlay->update(FactsOf(*engine), engine->ctx->now(), *first);
            *first = false;
        };
    }
    if (std::shared_ptr<CaptureService> captures = start.captures) {
        e.hooks.screen_shot = [engine, captures] {
            captures->take_screen_shot(PictureAsShown(*engine->surface), *engine->ctx->frame, engine->options);
        };
        e.hooks.wallpaper = [engine, captures] {
            // Cleared before the work, so a request stored while the wallpaper is being made is
            // not wiped out.
            engine->state.local_wallpaper.store(0);
            captures->make_wallpaper(PictureAsShown(*engine->surface), *engine->ctx->frame, engine->options);
        };
    }
}

}  // namespace mandra
