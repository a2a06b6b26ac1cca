/*
 * Queries the displays through SDL afresh on each call and switches the mode of a single display
 * through its window. ModeOf turns SDL's modes into VideoMode records; FindSdlMode goes the other
 * way, since SDL needs its own structure to switch. The list from DisplayDevices supplies the SDL
 * index that the mode queries use. AutoConfigure writes a device's chosen mode, ApplyChosenModes
 * reads it and switches, and RestoreModes goes back to the desktop.
 */
#include "host/video_modes_sdl.h"

#include <SDL.h>

namespace mandra {

namespace {

// The depth counts the bits in use, so the 32-bit layout XRGB8888 gives 24. A negative rate
// becomes 0 before the cast could turn it into a huge number.
VideoMode ModeOf(const SDL_DisplayMode& m) {
    return VideoMode{static_cast<uint32_t>(SDL_BITSPERPIXEL(m.format)), static_cast<uint32_t>(m.w),
                     static_cast<uint32_t>(m.h), static_cast<uint32_t>(m.refresh_rate > 0 ? m.refresh_rate : 0)};
}

SDL_Rect VirtualScreenRect() {
    SDL_Rect all{0, 0, 0, 0};
    const int count = SDL_GetNumVideoDisplays();
    // Displays of 1920 x 1080 at (0, 0) and 1280 x 1024 at (-1280, 0) give 3200 x 1080 at (-1280,
    // 0), so the left and top edges can be negative.
    for (int i = 0; i < count; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        if (all.w <= 0 || all.h <= 0) {
            all = r;
        } else {
            SDL_UnionRect(&all, &r, &all);
        }
    }
    return all;
}

// The SDL mode of the device that the record names: same size and depth, and the same rate
// unless the record asks for the default one.
bool FindSdlMode(int display, const VideoMode& wanted, SDL_DisplayMode* out) {
    const int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
        const VideoMode v = ModeOf(m);
        if (v.width != wanted.width || v.height != wanted.height || v.bits_per_pixel != wanted.bits_per_pixel) continue;
        // Rates 0 and 1 both mean the default; the first mode of the right size and depth is then
        // taken.
        if (wanted.refresh > 1 && v.refresh != wanted.refresh) continue;
        *out = m;
        return true;
    }
    return false;
}

}  // namespace

int32_t SystemMetric(ScreenMetric metric) {
    const SDL_Rect all = VirtualScreenRect();
    switch (metric) {
        case ScreenMetric::VirtualLeft: return all.x;
        case ScreenMetric::VirtualTop: return all.y;
        case ScreenMetric::VirtualWidth: return all.w;
        case ScreenMetric::VirtualHeight: return all.h;
        case ScreenMetric::MonitorCount: return SDL_GetNumVideoDisplays() > 0 ? SDL_GetNumVideoDisplays() : 1;
        case ScreenMetric::SameColourFormat: {
            Uint32 first = 0;
            for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
                SDL_DisplayMode m{};
                if (SDL_GetDesktopDisplayMode(i, &m) != 0) continue;
                // The first readable display sets the format the others must match; with none
                // readable the answer is 1.
                if (first == 0) first = m.format;
                if (m.format != first) return 0;
            }
            return 1;
        }
    }
    return 0;
}

std::vector<DisplayDevice> DisplayDevices() {
    std::vector<DisplayPlace> places;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect r{};
        SDL_GetDisplayBounds(i, &r);
        const char* name = SDL_GetDisplayName(i);
        places.push_back(DisplayPlace{i, name != nullptr ? name : "", r.x, r.y});
    }
    return NameDisplayDevices(places);
}

void ForEachDisplayDevice(const std::function<void(const std::string* name, const std::string& description)>& action) {
    // The name pointer refers into a list that dies with this loop, so the action must copy a name
    // it wants to keep.
    for (const DisplayDevice& d : DisplayDevices()) action(d.name.empty() ? nullptr : &d.name, d.description);
}

std::vector<VideoMode> EnumerateModes(const DisplayDevice& device) {
    std::vector<VideoMode> modes;
    const int count = SDL_GetNumDisplayModes(device.index);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(device.index, i, &m) != 0) continue;
        const VideoMode v = ModeOf(m);
        bool seen = false;
        // SDL can list several pixel formats of one depth; ModeOf drops that difference, so they
        // become equal records here.
        for (const VideoMode& e : modes) seen = seen || e == v;
        if (!seen) modes.push_back(v);
    }
    return modes;
}

std::optional<VideoMode> CurrentMode(const DisplayDevice& device) {
    SDL_DisplayMode m{};
    // SDL reports the desktop's own mode here, even while a full-screen window has switched the
    // display.
    if (SDL_GetDesktopDisplayMode(device.index, &m) != 0) return std::nullopt;
    return ModeOf(m);
}

std::optional<DisplayDevice> FindDisplayDevice(const std::string& value_name) {
    for (const DisplayDevice& d : DisplayDevices()) {
        if (DeviceValueName(d) == value_name) return d;
    }
    return std::nullopt;
}

bool ApplyChosenModes(SDL_Window* window, bool preview) {
    if (preview || window == nullptr) return false;
    const SDL_Rect screen = VirtualScreenRect();
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    // Compares the right and bottom edges: a 1920 x 1040 window at (0, 0) on a 1920 x 1080 screen
    // ends at 1040, so the mode stays.
    if (x + w < screen.x + screen.w || y + h < screen.y + screen.h) return false;
    const std::vector<DisplayDevice> devices = DisplayDevices();
    if (devices.size() != 1) return false;
    const std::optional<VideoMode> chosen = ReadChosenMode(DeviceValueName(devices[0]));
    if (!chosen) return false;
    SDL_DisplayMode target{};
    if (!FindSdlMode(devices[0].index, *chosen, &target)) return false;  // the device refuses it
    SDL_DisplayMode desktop{};
    // If the desktop's mode cannot be read, the switch goes ahead.
    if (SDL_GetDesktopDisplayMode(devices[0].index, &desktop) == 0 && desktop.w == target.w &&
        desktop.h == target.h && desktop.format == target.format &&
        (chosen->refresh <= 1 || desktop.refresh_rate == target.refresh_rate)) {
        return false;  // already in that mode
    }
    // Set before full screen is entered, because that step switches the display to the mode the
    // window holds.
    if (SDL_SetWindowDisplayMode(window, &target) != 0) return false;
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) return false;
    SDL_SetWindowSize(window, target.w, target.h);
    return true;
}

void RestoreModes(SDL_Window* window) {
    if (window == nullptr) return;
    SDL_SetWindowFullscreen(window, 0);
    // Read after leaving full screen, so that the bounds are the desktop's and not those of the
    // switched mode.
    const SDL_Rect screen = VirtualScreenRect();
    if (screen.w > 0 && screen.h > 0) {
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
    }
}

int32_t AutoConfigure() {
    SDL_Rect primary{};
    if (SDL_GetDisplayBounds(0, &primary) != 0) return 0;
    int32_t configured = 0;
    for (const DisplayDevice& d : DisplayDevices()) {
        std::optional<VideoMode> found;
        for (const VideoMode& m : EnumerateModes(d)) {
            if (m.bits_per_pixel == 8 && static_cast<int>(m.width) == primary.w &&
                static_cast<int>(m.height) == primary.h) {
                // Matches for one device differ in their rate alone, and the rate is cleared
                // below, so which one wins does not change what is stored.
                found = m;  // the last one listed wins
            }
        }
        if (!found) continue;
        found->refresh = 0;
        if (WriteChosenMode(DeviceValueName(d), found)) ++configured;
    }
    return configured;
}

}  // namespace mandra
