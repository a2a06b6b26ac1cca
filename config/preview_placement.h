// Where the interactive preview window was: the 44-byte placement record stored as "PreviewPos".
//
// Layout (little-endian, 32-bit fields): 0 length (44), 4 flags, 8 show state (1 normal,
// 3 maximized), 12 minimized position x, y, 20 maximized position x, y, 28 the normal rectangle
// left, top, right, bottom (right and bottom exclusive).
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace mandra {

constexpr uint32_t kPlacementBytes = 44;
constexpr uint32_t kShowNormal = 1;
constexpr uint32_t kShowMaximized = 3;
constexpr char kPreviewPosValue[] = "PreviewPos";

struct WindowPlacement {
    uint32_t flags = 0;
    uint32_t show = kShowNormal;
    int32_t min_x = -1, min_y = -1;
    int32_t max_x = -1, max_y = -1;
    int32_t left = 0, top = 0, right = 300, bottom = 300;
    bool operator==(const WindowPlacement&) const = default;
};

using PlacementRecord = std::array<uint8_t, kPlacementBytes>;
PlacementRecord EncodePlacement(const WindowPlacement& p);
// A record of another size, another length field or an empty rectangle is none.
std::optional<WindowPlacement> DecodePlacement(const uint8_t* bytes, size_t size);

std::optional<WindowPlacement> ReadPreviewPlacement();
bool WritePreviewPlacement(const WindowPlacement& p);

}  // namespace mandra
