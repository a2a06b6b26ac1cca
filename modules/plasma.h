// Plasma: a fractal cloud grown by subdividing rectangles, shown in growing steps, finished with
// one of twenty folding, mirroring and smoothing effects.
#pragma once
#include <cstdint>

#include "core/frame_surface.h"
#include "core/module.h"

namespace mandra {

struct EngineContext;

extern const ModuleOps kPlasmaOps;

enum PlasmaSlot : int {
    kPlasmaRoughness = 0,
    kPlasmaUpdateInterval = 1,
    kPlasmaEffect = 2,
    kPlasmaDuration = 8,
    kPlasmaStrength = 9,
    kPlasmaXTiling = 10,
    kPlasmaYTiling = 11,
    kPlasmaTileType = 12,
    kPlasmaDrawStart = 30,
    kPlasmaDrawStop = 31,
};

// Applies effect e (0: a random one of 1..19) to a finished cloud image.
void PlasmaEffect(EngineContext& ctx, IndexImage& image, int32_t e);

// Read-only views of a running Plasma, for tests and tools.
struct PlasmaView {
    float roughness;
    int32_t tileWidth, tileHeight;
    int32_t stackDepth;
    bool paused;
    const IndexImage* image;  // nullptr when there is none
};
bool InspectPlasma(const Module* m, PlasmaView& out);

}  // namespace mandra
