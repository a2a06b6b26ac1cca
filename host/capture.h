// Screen captures: the picture as shown (the raster through its current colours) written as a
// Windows bitmap file, scaled with a smoothing filter and, with "CaptureTile", mirrored into four
// copies that tile without seams. Everything here works on plain memory and files, no display.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/draw_types.h"

namespace mandra {

constexpr uint32_t kBitmapHeaderBytes = 54;     // file header 14 + information header 40
constexpr uint32_t kBitmapColourTableBytes = 1024;

// A picture in memory, top row first. 24-bit pictures hold 0x00RRGGBB in rgb; 8-bit pictures
// hold device entries in entries and their 256 colours (0x00RRGGBB) in table.
struct CapturePicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 24;  // 24 or 8
    std::vector<uint32_t> rgb;
    std::vector<uint8_t> entries;
    ColourTable table{};
};

// The raster as the presenter reads it.
struct CaptureSource {
    const uint8_t* entries = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    ColourTable colours{};  // one copy, so one capture shows one palette
};

// Bytes of one stored row: padded to a multiple of 4.
uint32_t BitmapRowBytes(int32_t width, int32_t bits);
// The whole file: "BM", sizes, the information header, the colour table of 8-bit pictures,
// the rows bottom-up.
std::vector<uint8_t> EncodeBitmapFile(const CapturePicture& picture);
// Reads a file of the two forms EncodeBitmapFile writes (uncompressed 24 or 8 bits per pixel,
// either row order); false with a reason for anything else.
bool DecodeBitmapFile(const std::vector<uint8_t>& bytes, CapturePicture* picture, std::string* error);

// The capture of CaptureWindow: depth d > 8 gives 24 bits per pixel, otherwise 8 with the colour
// table. Scaled to width * scale / 100 by height * scale / 100 (area-averaged in 24 bits, the
// nearest entry in 8 bits); tile doubles both sides with mirrored copies. An empty picture when
// the scaled size is empty.
CapturePicture CapturePictureOf(const CaptureSource& source, int32_t depth, int32_t scale, bool tile);

// Writes bytes to path through a temporary file in the same folder, so a reader never sees half
// a file. False when it cannot be written.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes);
// CaptureWindow: the capture of source written to path. False when nothing could be written.
bool CaptureWindow(const CaptureSource& source, int32_t depth, const std::string& path, int32_t scale, bool tile);

// Numbered file names: prefix + at least four digits + ".BMP" ("MDR-0004.BMP", "BACK0001.BMP").
std::string NumberedFileName(const char* prefix, uint32_t number);
// Files in folder whose names match prefix*.BMP, without regard to case.
uint32_t CountMatchingFiles(const std::string& folder, const char* prefix);
// The first number from counter on whose file does not exist yet (a file deleted out of order
// would otherwise be replaced). Counter 0 starts from the count of matching files plus one.
uint32_t NextFreeNumber(const std::string& folder, const char* prefix, uint32_t counter);

}  // namespace mandra
