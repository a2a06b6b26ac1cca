// Screen geometry, display devices and mode switching on SDL's display functions. SDL's video
// system must be started. Main thread only (SDL's video calls belong to it).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/video_modes.h"

struct SDL_Window;

namespace mandra {

enum class ScreenMetric { VirtualLeft, VirtualTop, VirtualWidth, VirtualHeight, MonitorCount, SameColourFormat };
// The virtual screen is the union of every display's bounds; without displays, 0 x 0 at (0, 0).
int32_t SystemMetric(ScreenMetric metric);

std::vector<DisplayDevice> DisplayDevices();
// action(device name or nullptr, description) for every display device.
void ForEachDisplayDevice(const std::function<void(const std::string* name, const std::string& description)>& action);
// The modes SDL lists for the device, each once, in SDL's order.
std::vector<VideoMode> EnumerateModes(const DisplayDevice& device);
std::optional<VideoMode> CurrentMode(const DisplayDevice& device);
// The device whose value name (its name, or "\\.\Display1") is given.
std::optional<DisplayDevice> FindDisplayDevice(const std::string& value_name);

// ApplyChosenModes: nothing in a preview or when the window does not cover the virtual screen;
// on one display its chosen mode through a full-screen window. True when a mode was changed.
// Several displays keep their modes: one SDL window spanning them cannot switch them one by one.
bool ApplyChosenModes(SDL_Window* window, bool preview);
// RestoreModes: the desktop's mode again, the window over the virtual screen.
void RestoreModes(SDL_Window* window);
// AutoConfigure: every device's 8-bit mode at the primary display's size becomes its chosen mode
// (refresh 0); a device without one keeps its chosen mode. The number of devices configured.
int32_t AutoConfigure();

}  // namespace mandra
