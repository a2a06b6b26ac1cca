// The frame surface as 32-bit pixels for a window texture (see platform/present.h).
#pragma once
#include <cstdint>
#include <vector>

#include "core/frame_surface.h"

namespace mandra {

void PresentXrgb(const FrameSurface& surface, uint32_t* dst, int32_t dst_pitch);
std::vector<uint32_t> PresentXrgb(const FrameSurface& surface);

}  // namespace mandra
