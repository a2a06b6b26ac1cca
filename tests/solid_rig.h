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

#include "platform/clock.h"
#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/registry.h"
#include "lineart_rig.h"

namespace mandra::solid_rig {

// The line-art rig, with the frame size at hand and single-pixel reads.
struct Rig : lineart_rig::Rig {
    int32_t w, h;

    Rig(int32_t type, int32_t width, int32_t height, uint32_t seed = 7)
        : lineart_rig::Rig(type, width, height, seed), w(width), h(height) {}
    // Device entry at (x, y) of the whole surface.
    uint8_t At(int32_t x, int32_t y) const { return surface->get_pixel(x, y); }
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
