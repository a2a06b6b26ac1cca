// Stain: blots around two to four random nodes, grown ring by ring from the centre of the tile.
#pragma once
#include "core/module.h"

namespace mandra {

extern const ModuleOps kStainOps;

// Control slots.
constexpr int kStainSlotNodes = 0;
constexpr int kStainSlotFolding = 1;
constexpr int kStainSlotType = 2;
constexpr int kStainSlotParametric = 3;
constexpr int kStainSlotTurbulence = 6;
constexpr int kStainSlotTurbulenceType = 7;
constexpr int kStainSlotDiffuse = 14;

struct StainNode {
    int32_t x, y, value;
};

// Read-only view of a running Stain, for tests and tools.
struct StainView {
    int32_t type, node_count, folding, rings, diagonal, turbulence_type, turbulent, parametric;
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
