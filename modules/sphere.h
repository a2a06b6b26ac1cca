// The Sphere module: ten sprites pre-painted in runs of palette colours (modules/sphere_painter.h)
// stamped round a centre in symmetric wedges, each cut to a circle and, optionally, to its wedge.
// The sprites are painted once per initialize into a strip of ten cells of a memory surface and
// copied onto the frame pixel for pixel.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"

namespace mandra {

extern const ModuleOps kSphereOps;

// Control slots.
constexpr int kSphereSlotSize = 0;
constexpr int kSphereSlotClip = 1;
constexpr int kSphereSlotReflect = 2;
constexpr int kSphereSlotRandomSize = 3;
constexpr int kSphereSlotClipTiles = 4;
constexpr int kSphereSlotType = 5;
constexpr int kSphereSlotRadius = 7;
constexpr int kSphereSlotXCenter = 17;
constexpr int kSphereSlotYCenter = 18;

constexpr int32_t kSphereSprites = 10;
constexpr int32_t kSphereMaxSize = 250;
// Sprites smaller than this are raised to it (unless "Size" itself is smaller).
constexpr int32_t kSphereMinSpriteSize = 10;

// The cell width of one sprite, and where its centre lies in the strip.
inline int32_t SphereCell(int32_t sprite_size) { return sprite_size + 2; }
inline Point SphereSpriteCentre(int32_t k, int32_t sprite_size) {
    return Point{k * SphereCell(sprite_size) + sprite_size / 2, sprite_size / 2};
}

// A read-only view of a running Sphere, for tests and tools.
struct SphereView {
    int32_t sprite_size;
    int32_t type;
    int32_t clip;
    int32_t colour_factor;
    // The sprite strip: sprites_width x sprites_height entries, row by row; empty without one.
    int32_t sprites_width, sprites_height;
    std::vector<uint8_t> sprite_entries;
};
bool InspectSphere(const Module* m, SphereView& out);

}  // namespace mandra
