/*
 * Converts a window placement to and from a fixed little-endian record and keeps that record in
 * the user's store. Reading passes through DecodePlacement(), so a missing or malformed value
 * comes back as nullopt and the caller picks its own default.
 */
#include "config/preview_placement.h"

#include <cstring>

#include "platform/registry_store.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

void Put(PlacementRecord& r, size_t at, uint32_t v) {
    // Lowest byte first on any host: 300 is 0x12C and becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) r[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get(const uint8_t* b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(b[at + 3]) << 24;
}

// Signed fields travel as their 32-bit pattern, so -1 is stored as FF FF FF FF and read back as
// -1.
int32_t GetInt(const uint8_t* b, size_t at) { return static_cast<int32_t>(Get(b, at)); }

}  // namespace

PlacementRecord EncodePlacement(const WindowPlacement& p) {
    PlacementRecord r{};
    const int32_t fields[] = {p.min_x, p.min_y, p.max_x, p.max_y, p.left, p.top, p.right, p.bottom};
    Put(r, 0, kPlacementBytes);
    Put(r, 4, p.flags);
    Put(r, 8, p.show);
    // The array order fixes the layout: left is index 4 and lands at 12 + 4 * 4 = 28.
    for (size_t i = 0; i < 8; ++i) Put(r, 12 + 4 * i, static_cast<uint32_t>(fields[i]));
    return r;
}

std::optional<WindowPlacement> DecodePlacement(const uint8_t* bytes, size_t size) {
    // The size is tested before Get() reads, which has no bounds check of its own.
    if (bytes == nullptr || size != kPlacementBytes || Get(bytes, 0) != kPlacementBytes) return std::nullopt;
    WindowPlacement p;
    p.flags = Get(bytes, 4);
    p.show = Get(bytes, 8);
    p.min_x = GetInt(bytes, 12);
    p.min_y = GetInt(bytes, 16);
    p.max_x = GetInt(bytes, 20);
    p.max_y = GetInt(bytes, 24);
    p.left = GetInt(bytes, 28);
    p.top = GetInt(bytes, 32);
    p.right = GetInt(bytes, 36);
    p.bottom = GetInt(bytes, 40);
    // The subtraction is done in 64 bits because extreme stored edges could overflow 32; left 300
    // with right 300 gives 0 and is refused.
    if (static_cast<int64_t>(p.right) - p.left <= 0 || static_cast<int64_t>(p.bottom) - p.top <= 0) return std::nullopt;
    return p;
}

std::optional<WindowPlacement> ReadPreviewPlacement() {
    RegValue value;
    if (UserStore().QueryValue(kHiveCurrentUser, kSaverKeyPath, kPreviewPosValue, &value) != kRegOk) return std::nullopt;
    return DecodePlacement(value.data.data(), value.data.size());
}

bool WritePreviewPlacement(const WindowPlacement& p) {
    const PlacementRecord r = EncodePlacement(p);
    return WriteSaverValue(kPreviewPosValue, kRegBytes, r.data(), kPlacementBytes) != 0;
}

}  // namespace mandra
