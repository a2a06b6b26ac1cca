// Plasma: a fractal cloud grown by subdividing rectangles, shown in growing steps, finished with
// one of twenty folding, mirroring and smoothing effects.
#pragma once
#include <cstdint>

#include "core/frame_surface.h"
#include "core/module.h"

namespace mandra {

struct EngineContext;

extern const ModuleOps kPlasmaOps;

// Control slots.
constexpr int kPlasmaSlotRoughness = 0;
constexpr int kPlasmaSlotUpdateInterval = 1;
constexpr int kPlasmaSlotEffect = 2;

// Applies effect e (0: a random one of 1..19) to a finished cloud image.
void PlasmaEffect(EngineContext& ctx, IndexImage& image, int32_t e);

// Read-only views of a running Plasma, for tests and tools.
struct PlasmaView {
    float roughness;
    int32_t tile_width, tile_height;
    int32_t stack_depth;
    bool paused;
    IndexImage image;  // a copy; empty when there is none
};
bool InspectPlasma(const Module* m, PlasmaView& out);

}  // namespace mandra
