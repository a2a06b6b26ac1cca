// mandra modes list, mandra modes set DEVICE INDEX|clear: the video mode each display device
// runs the saver in.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/video_modes_sdl.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

constexpr char kModesUsage[] =
    "usage: mandra modes list\n"
    "       mandra modes set DEVICE INDEX|clear   (DEVICE as listed, or its number; INDEX as listed)\n";

// List prints positions in this order and Set takes an index into it, so both must go through this
// function; sorting in only one of them would make the listed number select another mode.
std::vector<VideoMode> SortedModes(const DisplayDevice& d) {
    std::vector<VideoMode> modes = EnumerateModes(d);
    SortModesByText(modes);
    return modes;
}

// No stored mode reads as "Default", the same word Set prints after a clear.
std::string ChosenText(const DisplayDevice& d) {
    const std::optional<VideoMode> chosen = ReadChosenMode(DeviceValueName(d));
    return chosen ? DescribeMode(*chosen) : std::string("Default");
}

int List() {
    const std::vector<DisplayDevice> devices = DisplayDevices();
    for (size_t i = 0; i < devices.size(); ++i) {
        const DisplayDevice& d = devices[i];
        std::printf("%zu %s  %s\n", i + 1, DeviceValueName(d).c_str(), d.description.c_str());
        const std::optional<VideoMode> current = CurrentMode(d);
        std::printf("  Default mode for device: %s\n", current ? DescribeMode(*current).c_str() : "unknown");
        std::printf("  Run screen saver in: %s\n", ChosenText(d).c_str());
        const std::vector<VideoMode> modes = SortedModes(d);
        for (size_t m = 0; m < modes.size(); ++m) std::printf("  %3zu %s\n", m + 1, DescribeMode(modes[m]).c_str());
    }
    return 0;
}

// Takes a number from the listing or a device name. The word counts as a number only if strtol
// consumes it whole and it is in range: with two devices "2" gives devices[1], while "3" or "2x"
// is looked up as a name.
std::optional<DisplayDevice> DeviceByWord(const char* word) {
    const std::vector<DisplayDevice> devices = DisplayDevices();
    char* end = nullptr;
    const long n = std::strtol(word, &end, 10);
    if (end != word && *end == '\0' && n >= 1 && static_cast<size_t>(n) <= devices.size()) return devices[n - 1];
    return FindDisplayDevice(word);
}

// Returns the exit code: 0 when done, 1 when the device, the index or the store fails.
int Set(const char* device_word, const char* what) {
    const std::optional<DisplayDevice> device = DeviceByWord(device_word);
    if (!device) {
        std::fprintf(stderr, "mandra: no display device \"%s\" (see mandra modes list)\n", device_word);
        return 1;
    }
    const std::string value = DeviceValueName(*device);
    if (std::strcmp(what, "clear") == 0) {
        WriteChosenMode(value, std::nullopt);
        std::printf("%s: Default\n", value.c_str());
        return 0;
    }
    const std::vector<VideoMode> modes = SortedModes(*device);
    char* end = nullptr;
    const long index = std::strtol(what, &end, 10);
    // Refuses an empty word, trailing characters as in "12x", and numbers outside 1 to the mode
    // count. The test for index < 1 must precede the cast, which would turn a negative number into
    // a huge one. With no modes, every index is refused.
    if (end == what || *end != '\0' || index < 1 || static_cast<size_t>(index) > modes.size()) {
        std::fprintf(stderr, "mandra: %s is not a mode number of %s (1 to %zu)\n", what, value.c_str(), modes.size());
        return 1;
    }
    if (!WriteChosenMode(value, modes[index - 1])) {
        std::fprintf(stderr, "mandra: cannot store the mode of %s\n", value.c_str());
        return 1;
    }
    std::printf("%s: %s\n", value.c_str(), DescribeMode(modes[index - 1]).c_str());
    return 0;
}

}  // namespace

// argv[0] is the word "modes", so "list" makes argc 2 and "set DEVICE INDEX" makes it 4. A
// malformed command returns 2 before SDL is started.
int RunModesCommand(int argc, char** argv) {
    const bool list = argc == 2 && std::strcmp(argv[1], "list") == 0;
    const bool set = argc == 4 && std::strcmp(argv[1], "set") == 0;
    if (!list && !set) {
        std::fputs(kModesUsage, stderr);
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "mandra: cannot see the displays: %s\n", SDL_GetError());
        return 1;
    }
    // The code is held in a variable so that SDL_Quit runs on failure as well as success; List and
    // Set therefore return their codes rather than exit.
    const int code = list ? List() : Set(argv[2], argv[3]);
    SDL_Quit();
    return code;
}

}  // namespace mandra
