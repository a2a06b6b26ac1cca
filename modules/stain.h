// Stain: blots around two to four random nodes, grown ring by ring from the centre of the tile.
#pragma once
#include "core/module.h"

namespace mandra {

extern const ModuleOps kStainOps;

// Control slots.
enum StainSlot : int {
    kStainNodes = 0,
    kStainFolding = 1,
    kStainType = 2,
    kStainParametric = 3,
    kStainTurbulence = 6,
    kStainTurbulenceType = 7,
    kStainDuration = 8,
    kStainStrength = 9,
    kStainXTiling = 10,
    kStainYTiling = 11,
    kStainTileType = 12,
    kStainDiffuse = 14,
    kStainDrawStart = 30,
    kStainDrawStop = 31,
};

struct StainNode {
    int32_t x, y, value;
};

// Read-only view of a running Stain, for tests and tools.
struct StainView {
    int32_t type, nodeCount, folding, rings, diagonal, turbulenceType, turbulent, parametric;
    float kx, ky;
    float turbulence;  // the TurbulenceWarp divisor
    StainNode nodes[4];
};
bool InspectStain(const Module* m, StainView& out);
// The pixel function of the current texture at (x, y) of the whole module; -1 without a texture.
int32_t StainPixel(Module* m, int32_t x, int32_t y);
// Pixel function type (0..9) of the current texture's nodes and warp at (x, y).
int32_t StainTypePixel(Module* m, int32_t type, int32_t x, int32_t y);

}  // namespace mandra
