// Pattern: wave-sum textures with warps and band mirroring, filled ring by ring from the border.
#pragma once
#include "core/module.h"

namespace mandra {

extern const ModuleOps kPatternOps;

// Control slots.
enum PatternSlot : int {
    kPatternWaves = 0,
    kPatternTurbulence = 1,
    kPatternType = 2,
    kPatternParametric = 3,
    kPatternTurbulenceType = 4,
    kPatternDensity = 5,
    kPatternWaveType = 6,
    kPatternFolding = 7,
    kPatternDuration = 8,
    kPatternStrength = 9,
    kPatternXTiling = 10,
    kPatternYTiling = 11,
    kPatternTileType = 12,
    kPatternDiffuse = 14,
    kPatternBanding = 15,
    kPatternDrawStart = 30,
    kPatternDrawStop = 31,
};

struct PatternState;
// Read-only views of a running Pattern, for tests and tools.
struct PatternView {
    int32_t type, waves, banding, turbulenceType, turbulent, parametric, folding, divisor, shift;
    float turbulence;  // the TurbulenceWarp divisor
};
bool InspectPattern(const Module* m, PatternView& out);
// The pixel function of the current texture at (x, y) of the whole module.
int32_t PatternPixel(Module* m, int32_t x, int32_t y);

}  // namespace mandra
