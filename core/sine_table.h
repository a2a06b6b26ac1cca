// The 2048-entry integer sine table shared by control evaluation, the palette and the textures.
#pragma once
#include <array>
#include <cstdint>

namespace mandra {

constexpr int kSineTableSize = 2048;
using SineTableArray = std::array<int32_t, kSineTableSize>;

// entry i = round(16382 * sin(2*pi*(i+1)/2048)), except entry 1967 = -3980.
const SineTableArray& SineTable();

// A wave sample in [0, 1]: 0.5 + entry * 6.103888e-5 * 0.5.
inline float WaveSample(int32_t entry) { return 0.5f + static_cast<float>(entry) * 6.103888e-5f * 0.5f; }

}  // namespace mandra
