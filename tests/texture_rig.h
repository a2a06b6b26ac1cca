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
    TextureRig(int32_t type, int32_t width, int32_t height, uint32_t seed = 1, int32_t surfaceWidth = 0,
               int32_t surfaceHeight = 0) {
        ctx.random.seed(seed);
        InstallBuiltinModules(ctx);
        surface = std::make_unique<FrameSurface>(surfaceWidth > 0 ? surfaceWidth : width,
                                                 surfaceHeight > 0 ? surfaceHeight : height);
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
    // n draws, the clock moving on by stepMs after each; returns the last result.
    int32_t draw(int n = 1, uint32_t stepMs = 20) {
        int32_t result = 0;
        for (int i = 0; i < n; ++i) {
            result = m->ops.draw(m);
            clock.advance(stepMs);
        }
        return result;
    }
    // Device entry at (x, y); 0 is black, 10 + n is animated index n.
    uint8_t at(int32_t x, int32_t y) const { return surface->get_pixel(x, y); }
};

// One row of a module type's control table as it must be defined.
struct ControlRow {
    int slot;
    const char* name;
    int32_t lo, hi, value, source, animatable, store;
};

// The type defines exactly these controls (default range = limits, sense 10) and no others.
inline void ExpectControls(int type, const std::vector<ControlRow>& rows) {
    TextureRig rig(type, 64, 48);
    std::set<int> defined;
    for (const ControlRow& r : rows) {
        const Control& c = rig.control(r.slot);
        SCOPED_TRACE(std::string(kModuleTypeNames[type]) + " slot " + std::to_string(r.slot));
        defined.insert(r.slot);
        EXPECT_TRUE(c.defined);
        EXPECT_STREQ(c.name, r.name);
        EXPECT_EQ(c.limit_lo, r.lo);
        EXPECT_EQ(c.limit_hi, r.hi);
        EXPECT_EQ(c.range_lo, r.lo);
        EXPECT_EQ(c.range_hi, r.hi);
        EXPECT_EQ(c.default_value, r.value);
        EXPECT_EQ(c.default_source, r.source);
        EXPECT_EQ(c.animatable, r.animatable);
        EXPECT_EQ(c.store_number, r.store);
        EXPECT_EQ(c.sense, 10);
    }
    for (int slot = 0; slot < kControlSlots; ++slot) {
        if (!defined.count(slot)) {
            EXPECT_FALSE(rig.control(slot).defined) << kModuleTypeNames[type] << " " << slot;
        }
    }
}

}  // namespace mandra::testing_rig
