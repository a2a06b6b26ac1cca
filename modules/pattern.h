// Pattern: wave-sum textures with warps and band mirroring, filled ring by ring from the border.
#pragma once
#include "core/module.h"

namespace mandra {

extern const ModuleOps kPatternOps;

// Control slots.
constexpr int kPatternSlotWaves = 0;
constexpr int kPatternSlotTurbulence = 1;
constexpr int kPatternSlotType = 2;
constexpr int kPatternSlotParametric = 3;
constexpr int kPatternSlotTurbulenceType = 4;
constexpr int kPatternSlotDensity = 5;
constexpr int kPatternSlotWaveType = 6;
constexpr int kPatternSlotFolding = 7;
constexpr int kPatternSlotDiffuse = 14;
constexpr int kPatternSlotBanding = 15;

struct PatternState;
// Read-only views of a running Pattern, for tests and tools.
struct PatternView {
    int32_t type, waves, banding, turbulence_type, turbulent, parametric, folding, divisor, shift;
    float turbulence;  // the TurbulenceWarp divisor
};
bool InspectPattern(const Module* m, PatternView& out);
// The pixel function of the current texture at (x, y) of the whole module.
int32_t PatternPixel(Module* m, int32_t x, int32_t y);

}  // namespace mandra
