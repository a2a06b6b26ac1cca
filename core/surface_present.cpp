/*
 * Converts a surface to 32-bit pixels, into the caller's buffer or a new vector.
 */
#include "core/surface_present.h"

#include "platform/present.h"

namespace mandra {

void PresentXrgb(const FrameSurface& surface, uint32_t* dst, int32_t dst_pitch) {
    ConvertToXrgb(surface.entries(), surface.width(), surface.height(), surface.stride(), surface.colours(), dst,
                  dst_pitch);
}

std::vector<uint32_t> PresentXrgb(const FrameSurface& surface) {
    std::vector<uint32_t> out(static_cast<size_t>(surface.width()) * surface.height());
    // Rows are packed without padding at four bytes a pixel: width 640 gives pitch 2560.
    PresentXrgb(surface, out.data(), surface.width() * 4);
    return out;
}

}  // namespace mandra
