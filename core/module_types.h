// The module types by their stored index, and how many there are.
#pragma once
#include <cstdint>

namespace mandra {

enum ModuleTypeIndex : int32_t {
    kTypeBezier = 0, kTypeCyclic, kTypePattern, kTypePlasma, kTypePolygon, kTypeSphere, kTypeStain,
    kTypeStar, kTypeVortex, kTypeRay, kTypeWhip, kTypeFlow, kTypeLine, kTypeSquiggle, kTypeWave,
    kTypeWander, kTypeCube, kTypeWipe, kTypeEffect, kTypeBitmap, kTypePlugIn, kTypeSequencer,
    kTypeRandom,
};
constexpr int kModuleTypeCount = 23;
// "Strength" (slot 9) is defined by the host for every type and applied by the run loop: a module
// draws that many times a frame.
constexpr int32_t kSlotStrength = 9;

}  // namespace mandra
