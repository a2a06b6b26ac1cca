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
#include "module_rig.h"

namespace mandra::solid_rig {

// The line-art rig, with the frame size at hand and single-pixel reads.
struct Rig : module_rig::Rig {
    int32_t w, h;

    Rig(int32_t type, int32_t width, int32_t height, uint32_t seed = 7)
        : module_rig::Rig(type, width, height, seed), w(width), h(height) {}
    // Device entry at (x, y) of the whole surface.
    uint8_t At(int32_t x, int32_t y) const { return surface->get_pixel(x, y); }
};

}  // namespace mandra::solid_rig
