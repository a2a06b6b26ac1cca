/*
 * Shared steps for filling io.display during a load. BeginDisplayLoad raises the palette pause
 * flag and EndDisplayLoad drops it, so the two must be paired on every path out of a load. The
 * other helpers reset the palette, store module text, bind plug-ins and settle sound sources.
 */
#include "store/load_common.h"

#include <sched.h>

#include <cstring>

#include "core/context.h"
#include "palette/palette.h"

namespace mandra {

void BeginDisplayLoad(DisplayIo& io, const char* name) {
    if (io.palette_pause) io.palette_pause->store(1);
    // The flag is already up here, so a palette thread that gets the processor sees it; the yield
    // does not wait for that thread.
    sched_yield();
    Display& d = *io.display;
    std::memset(d.name, 0, sizeof d.name);
    // One byte less than the field, after the zero fill, keeps a longer name cut but terminated.
    std::strncpy(d.name, name, sizeof d.name - 1);
    if (io.ctx && io.ctx->frame) {
        char* shared = io.ctx->frame->display_name;
        std::memset(shared, 0, sizeof io.ctx->frame->display_name);
        std::strncpy(shared, name, sizeof io.ctx->frame->display_name - 1);
    }
}

void EndDisplayLoad(DisplayIo& io) {
    if (io.palette_pause) io.palette_pause->store(0);
}

void ApplyDisplaySoundFallback(DisplayIo& io) {
    if (io.ctx == nullptr) return;
    Display& d = *io.display;
    for (int t = 0; t < kModuleTypeCount; ++t) {
        if (!d.lists.active[t]) continue;
        for (Module* m = d.lists.head[t]; m != nullptr; m = m->next) {
            // The third argument tells module controls (false) from palette controls (true,
            // below).
            for (Control& c : m->controls) ApplySoundFallback(*io.ctx, c, false, io.in_dialog);
        }
    }
    for (auto& channel : d.palette.controls) {
        for (Control& c : channel) ApplySoundFallback(*io.ctx, c, true, io.in_dialog);
    }
}

void ResetPaletteKeepingEffects(PaletteSettings& palette) {
    int32_t effects[kPaletteChannels];
    // Kept in a local copy because the reset works on the same struct.
    std::memcpy(effects, palette.effect, sizeof effects);
    ResetPaletteControls(palette);
    std::memcpy(palette.effect, effects, sizeof effects);
}

void ResetLoadedPalette(DisplayIo& io) {
    PaletteObject* running = io.env.palette;
    // The generator state belongs to the run's palette object, so it is reset only if that object
    // plays this very display.
    if (running != nullptr && running->settings == &io.display->palette) {
        ResetPaletteControls(*running);
    } else {
        ResetPaletteKeepingEffects(io.display->palette);
    }
}

void SetModuleText(char (&field)[kPathBytes], const char* text, size_t length) {
    std::memset(field, 0, sizeof field);
    // The last byte stays zero: a text of exactly kPathBytes characters loses its final one.
    if (length > sizeof field - 1) length = sizeof field - 1;
    std::memcpy(field, text, length);
}

int32_t BindPlugin(DisplayIo& io, Module& m) {
    if (io.display != nullptr) m.lists = &io.display->lists;  // as CreateModule does for the other types
    // A binder set in io decides alone; if it fails, the global hook is not tried.
    if (io.bind_plugin) return io.bind_plugin(m) ? 1 : 0;
    if (g_bind_plugin_module != nullptr) return g_bind_plugin_module(m) ? 1 : 0;
    return 0;
}

}  // namespace mandra
