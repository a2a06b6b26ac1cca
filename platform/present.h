// Presentation: device entries through the 256 colours into 32-bit 0x00RRGGBB pixels (a window
// texture, a picture file).
#pragma once
#include <cstdint>

#include "platform/draw_types.h"

namespace mandra {

// dst_pitch is in bytes and at least width * 4; rows of both sides top row first.
void ConvertToXrgb(const uint8_t* entries, int32_t width, int32_t height, int32_t stride, const ColourTable& colours,
                   uint32_t* dst, int32_t dst_pitch);

}  // namespace mandra
