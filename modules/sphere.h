// The Sphere module: ten sprites pre-painted in runs of palette colours (modules/sphere_painter.h)
// stamped round a centre in symmetric wedges, each cut to a circle and, optionally, to its wedge.
// The sprites are painted once per initialize into a strip of ten cells of a memory surface and
// copied onto the frame pixel for pixel.
#pragma once
#include <cstdint>
#include <memory>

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

struct SphereState {
    int32_t x_center, y_center;
    int32_t size;         // "Size", live
    int32_t sprite_size;  // S: the largest "Size" can reach, so any animated size fits
    int32_t x_tiling, y_tiling, tile_type;
    int32_t symmetry;
    float radius;  // "Radius", percent of the ring radius
    int32_t sweep;
    int32_t type;
    Tick end_time;
    float half_diagonal;
    int32_t clip;  // cleared whenever Symmetry is below 3
    int32_t reflect;
    int32_t random_size;
    int32_t clip_tiles;
    int32_t colour_factor;
    // Sprite k occupies the cell of (S + 2) x (S + 2) pixels at x = k * (S + 2).
    std::unique_ptr<FrameSurface> sprites;
};

// The cell width of one sprite, and where its centre lies in the strip.
inline int32_t SphereCell(int32_t sprite_size) { return sprite_size + 2; }
inline Point SphereSpriteCentre(int32_t k, int32_t sprite_size) {
    return Point{k * SphereCell(sprite_size) + sprite_size / 2, sprite_size / 2};
}

}  // namespace mandra
