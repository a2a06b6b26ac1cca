// Ray: a modulated, rotating ring of colours around the border, drawn ring by ring inward, so
// each ring shows a later state and rays run toward the centre.
#pragma once
#include <cstdint>
#include <vector>

#include "core/module.h"

namespace mandra {

extern const ModuleOps kRayOps;

enum RaySlot : int {
    kRayFrequency = 0,
    kRayAmplitude = 1,
    kRayDensity = 2,
    kRayFolding = 3,
    kRayShiftRate = 4,
    kRayType = 5,
    kRayDuration = 8,
    kRayStrength = 9,
    kRayXTiling = 10,
    kRayYTiling = 11,
    kRayTileType = 12,
    kRayDiffuse = 14,
    kRayDrawStart = 30,
    kRayDrawStop = 31,
};

// The ring's colours: a bouncing ramp with density * 0.05 per byte.
void FillPerimeterRing(uint8_t* ring, int32_t n, int32_t density);
// Moves every byte rate places toward the start (a negative rate: toward the end).
void RotatePerimeterRing(uint8_t* ring, int32_t n, int32_t rate);
// One modulation step of the given ray type; every byte stays in 0..235.
void ModulatePerimeterRing(uint8_t* ring, int32_t n, int32_t type, int32_t amplitude, float frequency);

// The ring of a running Ray module (empty when it has none), for tests and tools.
std::vector<uint8_t> RayPerimeter(const Module* m);

}  // namespace mandra
