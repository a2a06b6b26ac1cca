// Video modes and monitors. The stored record is the 156-byte display-mode record of the saver
// key (one value per display device, named by the device); the texts are those the mode lists
// show. This file is the record, the texts and the naming rule; host/video_modes_sdl.cpp puts
// them on SDL's display functions.
//
// Device names: with one display there is a single device without a name (its chosen mode is
// stored as "\\.\Display1"). With several, the displays are numbered "\\.\Display1",
// "\\.\Display2", ... in the order of their top-left corners (top to bottom, then left to right),
// so a chosen mode finds its display again after a restart however SDL happens to order them,
// as long as the monitors keep their arrangement.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mandra {

constexpr uint32_t kModeRecordBytes = 156;
constexpr uint32_t kModeRecordSizeAt = 36, kModeRecordExtraAt = 38, kModeRecordFieldsAt = 40, kModeRecordBitsAt = 104,
                   kModeRecordWidthAt = 108, kModeRecordHeightAt = 112, kModeRecordRefreshAt = 120;
// The record's field flags for bits per pixel, width, height and refresh rate.
constexpr uint32_t kModeFieldBits = 0x00040000, kModeFieldWidth = 0x00080000, kModeFieldHeight = 0x00100000,
                   kModeFieldRefresh = 0x00400000;
constexpr const char* kSingleDeviceName = "\\\\.\\Display1";
constexpr const char* kDefaultDisplayDescription = "Default Display";

struct VideoMode {
    uint32_t bits_per_pixel = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refresh = 0;  // Hz; 0 or 1: the device's default
    bool operator==(const VideoMode&) const = default;
};

using ModeRecord = std::array<uint8_t, kModeRecordBytes>;
ModeRecord EncodeModeRecord(const VideoMode& mode);
// A stored value becomes a mode only when it is a whole record with its size field 156.
std::optional<VideoMode> DecodeModeRecord(const uint8_t* bytes, size_t size);

// 2 to the power of the bits per pixel; 32 bits give 4294967295.
uint64_t ColourCount(uint32_t bits_per_pixel);
// "  65536 colors at 800x600 75Hz"-style text: the count right-aligned by the depth's blanks.
std::string DescribeMode(const VideoMode& mode);
// Sorted by text, so the leading blanks put the modes of fewer colours first.
void SortModesByText(std::vector<VideoMode>& modes);

struct DisplayDevice {
    std::string name;  // empty for the single unnamed device
    std::string description;
    int32_t index = 0;  // SDL's display index
};
// The naming rule above, for displays given by their SDL index, description and top-left corner.
struct DisplayPlace {
    int32_t index = 0;
    std::string description;
    int32_t x = 0, y = 0;
};
std::vector<DisplayDevice> NameDisplayDevices(std::vector<DisplayPlace> displays);
// The store's value name of a device: its name, or "\\.\Display1" for the unnamed one.
std::string DeviceValueName(const DisplayDevice& device);

// ReadChosenMode / WriteChosenMode over the saver key (none deletes the value).
std::optional<VideoMode> ReadChosenMode(const std::string& device_value_name);
bool WriteChosenMode(const std::string& device_value_name, const std::optional<VideoMode>& mode);

}  // namespace mandra
