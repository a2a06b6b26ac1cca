// Icon pictures from files: ".ico" files (bitmap and PNG entries), PNG files, and the icon folders
// that stand for icon modules; PNG output for the thumbnailer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "auraicon/com_types.h"

namespace mandra {

constexpr int32_t kMaxIconSide = 1024;

// The entry of an ".ico" file nearest to size x size (an exact size first, then the nearest larger,
// then the largest), scaled to size x size. False with a reason when the file holds no readable icon.
bool ReadIcoFile(const std::string& path, int32_t size, IconImage* out, std::string* error);
bool ReadIcoBytes(const std::vector<uint8_t>& bytes, int32_t size, IconImage* out, std::string* error);

bool ReadPngFile(const std::string& path, IconImage* out, std::string* error);
bool WritePngFile(const std::string& path, const IconImage& icon, std::string* error);

// Area-weighted scaling to size x size (the picture is square-fitted as it is).
IconImage ScaleIcon(const IconImage& icon, int32_t size);

// An icon module here is a folder of PNG icons: the icon named `name` at `size` is
// "<folder>/<size>x<size>/<name>.png" when present, else "<folder>/<name>.png" scaled to size.
// Names are plain file names: one with a '/' or a leading '.' names nothing.
bool LoadFolderIcon(const std::string& folder, const std::string& name, int32_t size, IconImage* out);

}  // namespace mandra
