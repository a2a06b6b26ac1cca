// One Sphere or Flow module on a virtual clock, 16 ms per frame, drawing into its own frame.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/context.h"
#include "engine/frame_surface.h"
#include "engine/module.h"
#include "modules/registry.h"

namespace mandra::solid_rig {

struct Rig {
    VirtualClock clock{1000};
    EngineContext ctx{&clock};
    std::unique_ptr<FrameSurface> surface;
    ModuleLists lists{};
    Module* m = nullptr;
    int32_t w, h;

    Rig(int32_t type, int32_t width, int32_t height, uint32_t seed = 7) : w(width), h(height) {
        InstallBuiltinModules(ctx);
        surface = std::make_unique<FrameSurface>(width, height);
        m = AppendModule(ctx, ModuleEnvironment{width, height, surface.get(), nullptr}, lists, type);
        ctx.random.seed(seed);
    }
    ~Rig() {
        if (m->state != nullptr) m->ops.free(m);
        FreeAllModules(lists);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Rig& Set(int slot, int32_t value) {
        m->controls[slot].value = value;
        m->controls[slot].source = kSourceSet;
        return *this;
    }
    Rig& Drive(int slot, int32_t source, int32_t lo, int32_t hi) {
        m->controls[slot].source = source;
        m->controls[slot].range_lo = lo;
        m->controls[slot].range_hi = hi;
        return *this;
    }
    Rig& Start() {
        m->ops.allocate(m);
        m->ops.initialize(m);
        return *this;
    }
    int32_t Frame() {
        clock.advance(16);
        return m->ops.draw(m);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    template <typename State>
    State& state() {
        return *static_cast<State*>(m->state);
    }
    // Device entry at (x, y) of the whole surface.
    uint8_t At(int32_t x, int32_t y) const { return surface->get_pixel(x, y); }
    int Lit() const {
        int n = 0;
        for (int32_t y = 0; y < surface->height(); ++y)
            for (int32_t x = 0; x < surface->width(); ++x) n += At(x, y) != 0;
        return n;
    }
};

// The control settings of the robustness runs.
enum class Setting { Lower, Upper, Random };
inline const char* Name(Setting s) { return s == Setting::Lower ? "lower" : s == Setting::Upper ? "upper" : "random"; }
// Every control at its lower or upper limit, or on "Random"; the gate stays open.
inline void Apply(Rig& rig, Setting setting) {
    for (int slot = 0; slot < kControlSlots; ++slot) {
        Control& c = rig.m->controls[slot];
        if (!c.defined || slot == 30 || slot == 31) continue;
        switch (setting) {
            case Setting::Lower: c.value = c.limit_lo; c.source = kSourceSet; break;
            case Setting::Upper: c.value = c.limit_hi; c.source = kSourceSet; break;
            case Setting::Random: c.source = kSourceRandom; c.range_lo = c.limit_lo; c.range_hi = c.limit_hi; break;
        }
    }
}

// The robustness runs: 200 frames at 1920 x 1080, 64 x 48 and 7 x 5 with every control at its
// lower limit, its upper limit or on "Random", with an engine restart on the way. The upper limits
// (and random ones at full size) are slow by design, up to a few hundred milliseconds a frame, so
// those run a few frames unless MANDRA_FULL_ROBUSTNESS is set (the sanitizer runs set it);
// MANDRA_TIME_RUNS prints what each run cost.
inline long clock_ms() { return (long)(std::clock() * 1000 / CLOCKS_PER_SEC); }
template <typename Check>
void RobustnessRuns(int32_t type, uint32_t seed, Check&& check) {
    const bool full = std::getenv("MANDRA_FULL_ROBUSTNESS") != nullptr;
    const std::pair<int32_t, int32_t> sizes[] = {{1920, 1080}, {64, 48}, {7, 5}};
    for (const auto& [w, h] : sizes) {
        for (Setting setting : {Setting::Lower, Setting::Upper, Setting::Random}) {
            const bool heavy = setting == Setting::Upper || (setting == Setting::Random && w >= 1000);
            const int frames = full || !heavy || w < 10 ? 200 : (w < 1000 ? 30 : 6);
            const auto t0 = clock_ms();
            Rig run(type, w, h, seed++);
            Apply(run, setting);
            run.Start();
            const std::string what = std::to_string(w) + "x" + std::to_string(h) + " " + Name(setting);
            for (int f = 0; f < frames; ++f) {
                const int32_t result = run.Frame();
                ASSERT_TRUE(result == 0 || result == kNotDrawn) << what;
                if (f == frames * 3 / 5) run.m->ops.initialize(run.m);
            }
            check(run, what);
            if (std::getenv("MANDRA_TIME_RUNS")) std::fprintf(stderr, "%s %ld ms\n", what.c_str(), (long)(clock_ms() - t0));
        }
    }
}

// A damaged display: values and ranges far outside every limit, some ranges reversed, under a
// fixed source and under per-frame ones.
inline void AbsurdControlRuns(int32_t type) {
    const int32_t absurd[] = {INT32_MIN, -1000000, 1000000, INT32_MAX};
    for (int variant = 0; variant < 4; ++variant) {
        for (int32_t source : {int32_t{kSourceSet}, int32_t{kSourceRandom}, int32_t{kSourceOscillate}, int32_t{kSourceNoise}}) {
            Rig run(type, 96, 64, 77 + variant);
            for (int slot = 0; slot < kControlSlots; ++slot) {
                Control& c = run.m->controls[slot];
                if (!c.defined || slot == 30 || slot == 31) continue;
                c.value = absurd[(slot + variant) % 4];
                c.range_lo = absurd[(slot + variant + 1) % 4];
                c.range_hi = absurd[(slot + variant + 2) % 4];
                c.source = source;
            }
            run.Start();
            for (int f = 0; f < 40; ++f) {
                const int32_t result = run.Frame();
                ASSERT_TRUE(result == 0 || result == kNotDrawn) << variant << " " << source;
            }
        }
    }
}

}  // namespace mandra::solid_rig
