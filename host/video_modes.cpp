/*
 * Turns video modes into fixed-size records and readable texts, and gives monitors the names their
 * records are stored under. A chosen mode passes through EncodeModeRecord into the saver key under
 * the name from DeviceValueName, and comes back through DecodeModeRecord. The mode list's order
 * rests on the exact text of DescribeMode, so a change to its blanks or wording also changes the
 * sorting.
 */
#include "host/video_modes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/registry_store.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

// Low byte first whatever the machine's own order, so the record's layout is fixed: 156 is stored
// as 9C 00.
void Put16(ModeRecord& r, uint32_t at, uint32_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(ModeRecord& r, uint32_t at, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get16(const uint8_t* b, uint32_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }
uint32_t Get32(const uint8_t* b, uint32_t at) {
    return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// The deeper the mode, the fewer the blanks. A blank sorts before a digit, so "     256" comes
// before "    32768", which comes before "   65536".
const char* Blanks(uint32_t bits) {
    switch (bits) {
        case 8: return "     ";
        case 15: return "    ";
        case 16: return "   ";
        case 24: return "  ";
        case 32: return " ";
        default: return "";
    }
}

}  // namespace

ModeRecord EncodeModeRecord(const VideoMode& mode) {
    // Zero-filled, so the bytes that no field below covers have a fixed value.
    ModeRecord r{};
    Put16(r, kModeRecordSizeAt, kModeRecordBytes);
    Put16(r, kModeRecordExtraAt, 0);
    Put32(r, kModeRecordFieldsAt, kModeFieldBits | kModeFieldWidth | kModeFieldHeight | kModeFieldRefresh);
    Put32(r, kModeRecordBitsAt, mode.bits_per_pixel);
    Put32(r, kModeRecordWidthAt, mode.width);
    Put32(r, kModeRecordHeightAt, mode.height);
    Put32(r, kModeRecordRefreshAt, mode.refresh);
    return r;
}

std::optional<VideoMode> DecodeModeRecord(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size != kModeRecordBytes || Get16(bytes, kModeRecordSizeAt) != kModeRecordBytes) {
        return std::nullopt;
    }
    VideoMode m;
    m.bits_per_pixel = Get32(bytes, kModeRecordBitsAt);
    m.width = Get32(bytes, kModeRecordWidthAt);
    m.height = Get32(bytes, kModeRecordHeightAt);
    m.refresh = Get32(bytes, kModeRecordRefreshAt);
    return m;
}

uint64_t ColourCount(uint32_t bits_per_pixel) {
    // One less than 2 to the power of 32, unlike the other depths. Above 32 the count is 0, which
    // also keeps the shift below from reaching 64, where it would be undefined.
    if (bits_per_pixel == 32) return 4294967295u;
    if (bits_per_pixel > 32) return 0;
    return uint64_t{1} << bits_per_pixel;
}

std::string DescribeMode(const VideoMode& mode) {
    char text[128];
    int n = std::snprintf(text, sizeof text, "%s%llu colors at %dx%d", Blanks(mode.bits_per_pixel),
                          static_cast<unsigned long long>(ColourCount(mode.bits_per_pixel)),
                          static_cast<int>(mode.width), static_cast<int>(mode.height));
    if (n < 0) return {};
    // 16 bits, 800x600 and 75 give "   65536 colors at 800x600 75Hz"; a refresh of 0 or 1 ends in
    // "(default refresh)" instead.
    if (mode.refresh == 0 || mode.refresh == 1) {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (default refresh)");
    } else {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " %dHz", static_cast<int>(mode.refresh));
    }
    return text;
}

void SortModesByText(std::vector<VideoMode>& modes) {
    // Compares characters, not numbers: at equal depth 1024x768 comes before 640x480. Modes with
    // the same text keep their order.
    std::stable_sort(modes.begin(), modes.end(),
                     [](const VideoMode& a, const VideoMode& b) { return DescribeMode(a) < DescribeMode(b); });
}

std::vector<DisplayDevice> NameDisplayDevices(std::vector<DisplayPlace> displays) {
    std::vector<DisplayDevice> devices;
    if (displays.size() <= 1) {
        // With no display reported, the single entry falls back to index 0.
        devices.push_back(DisplayDevice{"", kDefaultDisplayDescription, displays.empty() ? 0 : displays[0].index});
        return devices;
    }
    // Index 0 at (1920,0) and index 1 at (0,0) make index 1 Display1. Top edges must match
    // exactly: a left monitor at y = 10 comes after a right one at y = 0.
    std::stable_sort(displays.begin(), displays.end(), [](const DisplayPlace& a, const DisplayPlace& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    // Rows of monitors top to bottom, left to right within a row that shares a top edge.
    for (size_t i = 0; i < displays.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\\\.\\Display%zu", i + 1);
        devices.push_back(DisplayDevice{name, displays[i].description, displays[i].index});
    }
    return devices;
}

// The unnamed device shares its value name with the first of several, so a mode chosen with one
// monitor is also found for Display1 once a second is attached.
std::string DeviceValueName(const DisplayDevice& device) {
    return device.name.empty() ? std::string(kSingleDeviceName) : device.name;
}

std::optional<VideoMode> ReadChosenMode(const std::string& device_value_name) {
    uint8_t bytes[kModeRecordBytes + 1] = {};
    // One byte more than a record: a longer value does not fit and reads as none.
    if (ReadSaverValue(device_value_name.c_str(), bytes, kModeRecordBytes) == 0) return std::nullopt;
    return DecodeModeRecord(bytes, kModeRecordBytes);
}

bool WriteChosenMode(const std::string& device_value_name, const std::optional<VideoMode>& mode) {
    if (!SaverKeyExists()) CreateSaverKey();
    if (!mode) return WriteSaverValue(device_value_name.c_str(), kRegBytes, nullptr, 0) != 0;
    const ModeRecord r = EncodeModeRecord(*mode);
    return WriteSaverValue(device_value_name.c_str(), kRegBytes, r.data(), kModeRecordBytes) != 0;
}

}  // namespace mandra
