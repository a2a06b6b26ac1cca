// A module of one texture type on a private surface, driven by a virtual clock.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/registry.h"

namespace mandra::testing_rig {

struct TextureRig {
    VirtualClock clock{1000};
    EngineContext ctx{&clock};
    std::unique_ptr<FrameSurface> surface;
    ModuleLists lists{};
    Module* m = nullptr;
    bool started = false;

    // The module is width x height; the surface may be larger to show what leaks outside.
    TextureRig(int32_t type, int32_t width, int32_t height, uint32_t seed = 1, int32_t surface_width = 0,
               int32_t surface_height = 0) {
        ctx.random.seed(seed);
        InstallBuiltinModules(ctx);
        surface = std::make_unique<FrameSurface>(surface_width > 0 ? surface_width : width,
                                                 surface_height > 0 ? surface_height : height);
        ModuleEnvironment env{width, height, surface.get(), nullptr};
        m = AppendModule(ctx, env, lists, type);
    }
    ~TextureRig() {
        if (started && m != nullptr) m->ops.free(m);
        FreeAllModules(lists);
    }
    TextureRig(const TextureRig&) = delete;
    TextureRig& operator=(const TextureRig&) = delete;

    Control& control(int slot) { return m->controls[slot]; }
    void set(int slot, int32_t value) {
        Control& c = m->controls[slot];
        c.value = value;
        c.source = kSourceSet;
    }
    void start() {
        m->ops.allocate(m);
        m->ops.initialize(m);
        started = true;
    }
    // n draws, the clock moving on by step_ms after each; returns the last result.
    int32_t draw(int n = 1, uint32_t step_ms = 20) {
        int32_t result = 0;
        for (int i = 0; i < n; ++i) {
            result = m->ops.draw(m);
            clock.advance(step_ms);
        }
        return result;
    }
    // Device entry at (x, y); 0 is black, 10 + n is animated index n.
    uint8_t at(int32_t x, int32_t y) const { return surface->get_pixel(x, y); }
};

}  // namespace mandra::testing_rig
