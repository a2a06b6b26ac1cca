// TakeScreenShot and MakeWallpaper: numbered captures of the picture as shown, run by the render
// thread between frames. The counters live for the process.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/capture.h"

namespace mandra {

struct GlobalOptions;
struct SpectrumFrame;

constexpr const char* kScreenShotPrefix = "MDR-";
constexpr const char* kWallpaperPrefix = "BACK";

// The "Capture" folder: the stored value, else "MandraDir" (else the data folder) followed by
// "/Screen Shots", which is then written back. Created when it is not a folder yet.
std::string CaptureFolder();
// Where wallpaper pictures go: the data folder.
std::string WallpaperFolder();

class CaptureService {
public:
    // depth: the screen's bits per pixel (24-bit files above 8, 8-bit files with a colour table
    // otherwise). set_wallpaper is SetWallpaper by default; tests put their own in place.
    explicit CaptureService(int32_t depth);

    // The shared 100% screen-shot request (1076) keeps its value; the other one (1068) is cleared.
    // The path written, or "" when nothing could be.
    std::string take_screen_shot(const CaptureSource& source, SpectrumFrame& block, const GlobalOptions& options);
    // The caller has cleared the local request. Clears the shared (100%) wallpaper request.
    std::string make_wallpaper(const CaptureSource& source, SpectrumFrame& block, const GlobalOptions& options);

    std::function<bool(const std::string& path, bool keep, bool tiled)> set_wallpaper;
    // Time the last capture took (for figures).
    int64_t last_capture_us() const { return last_capture_us_; }

private:
    int32_t depth_;
    uint32_t shot_counter_ = 0;
    uint32_t wallpaper_counter_ = 0;
    int64_t last_capture_us_ = 0;
};

}  // namespace mandra
