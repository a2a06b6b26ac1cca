// Ray: a modulated, rotating ring of colours around the border, drawn ring by ring inward, so
// each ring shows a later state and rays run toward the centre.
#pragma once
#include <cstdint>
#include <vector>

#include "core/module.h"

namespace mandra {

extern const ModuleOps kRayOps;

// Control slots.
constexpr int kRaySlotFrequency = 0;
constexpr int kRaySlotAmplitude = 1;
constexpr int kRaySlotDensity = 2;
constexpr int kRaySlotFolding = 3;
constexpr int kRaySlotShiftRate = 4;
constexpr int kRaySlotType = 5;
constexpr int kRaySlotDiffuse = 14;

// The ring's colours: a bouncing ramp with density * 0.05 per byte.
void FillPerimeterRing(uint8_t* ring, int32_t n, int32_t density);
// Moves every byte rate places toward the start (a negative rate: toward the end).
void RotatePerimeterRing(uint8_t* ring, int32_t n, int32_t rate);
// One modulation step of the given ray type; every byte stays in 0..235.
void ModulatePerimeterRing(uint8_t* ring, int32_t n, int32_t type, int32_t amplitude, float frequency);

// The ring of a running Ray module (empty when it has none), for tests and tools.
std::vector<uint8_t> RayPerimeter(const Module* m);

}  // namespace mandra
