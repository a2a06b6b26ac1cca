// PNG pictures of a raster: RGB through its colour table, or the device entries themselves as grey.
#pragma once
#include <cstdint>
#include <string>

#include "platform/draw_types.h"

namespace mandra {

// Each pixel's entry looked up in colours (0x00RRGGBB). false when the file cannot be written.
bool WriteRgbPng(const std::string& path, const uint8_t* entries, int32_t width, int32_t height, int32_t stride,
                 const ColourTable& colours);
// Plain RGB pixels, three bytes each, rows top first without padding.
bool WriteRgbPixelsPng(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height);
// An 8-bit grey PNG whose sample values are the device entries (for tests and diffs).
bool WriteEntryPng(const std::string& path, const uint8_t* entries, int32_t width, int32_t height, int32_t stride);

}  // namespace mandra
