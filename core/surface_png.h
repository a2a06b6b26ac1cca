// PNG pictures of a frame surface (see platform/png_writer.h).
#pragma once
#include <string>

#include "core/frame_surface.h"

namespace mandra {

// RGB through the surface's current colours.
bool WritePng(const std::string& path, const FrameSurface& surface);
// 8-bit grey of the device entries.
bool WriteIndexPng(const std::string& path, const FrameSurface& surface);

}  // namespace mandra
