/*
 * Passes a surface's entries, size and stride to the PNG writers; the RGB form also hands over the
 * colours that the entries index.
 */
#include "core/surface_png.h"

#include "platform/png_writer.h"

namespace mandra {

bool WritePng(const std::string& path, const FrameSurface& surface) {
    return WriteRgbPng(path, surface.entries(), surface.width(), surface.height(), surface.stride(), surface.colours());
}

bool WriteIndexPng(const std::string& path, const FrameSurface& surface) {
    return WriteEntryPng(path, surface.entries(), surface.width(), surface.height(), surface.stride());
}

}  // namespace mandra
