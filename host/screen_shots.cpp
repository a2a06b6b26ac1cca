/*
 * Works out where pictures go, picks a free numbered file name there and leaves the capture itself
 * to CaptureWindow. Both capture methods take the same steps: folder, free number, scale, capture,
 * then clearing a shared request in the block. For wallpaper the scale has to be read before that
 * clearing, since the pending request is what selects 100%. Screen shots and wallpapers have
 * separate counters, so the two number series advance independently.
 */
#include "host/screen_shots.h"

#include <chrono>

#include "core/options.h"
#include "host/wallpaper.h"
#include "sound/spectrum_frame.h"
#include "store/paths.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

constexpr int32_t kFullScale = 100;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string CaptureFolder() {
    std::string folder;
    if (!ReadSaverString("Capture", &folder) || folder.empty()) {
        std::string home;
        if (!ReadSaverString("MandraDir", &home) || home.empty()) home = DataFolder();
        folder = home + "/Screen Shots";
        if (!SaverKeyExists()) CreateSaverKey();
        // Saved before ExpandHome runs, so the stored value keeps its unexpanded form and only the
        // returned path is expanded.
        WriteSaverString("Capture", folder);
    }
    folder = ExpandHome(folder);
    MakeFolders(folder);
    return folder;
}

std::string WallpaperFolder() {
    const std::string folder = DataFolder();
    MakeFolders(folder);
    return folder;
}

CaptureService::CaptureService(int32_t depth) : set_wallpaper(SetWallpaper), depth_(depth) {}

std::string CaptureService::take_screen_shot(const CaptureSource& source, SpectrumFrame& block,
                                             const GlobalOptions& options) {
    const int64_t t0 = NowUs();
    const std::string folder = CaptureFolder();
    shot_counter_ = NextFreeNumber(folder, kScreenShotPrefix, shot_counter_);
    const std::string path = folder + "/" + NumberedFileName(kScreenShotPrefix, shot_counter_);
    const int32_t scale = block.request_screen_shot2.load() != 0 ? kFullScale : options.capture_scale;
    const bool ok = CaptureWindow(source, depth_, path, scale, options.capture_tile != 0);
    block.request_screen_shot.store(0);
    last_capture_us_ = NowUs() - t0;
    // After a failure the counter stays put, so the next attempt starts its search from the same
    // number.
    if (!ok) return {};
    ++shot_counter_;
    return path;
}

std::string CaptureService::make_wallpaper(const CaptureSource& source, SpectrumFrame& block,
                                           const GlobalOptions& options) {
    const std::string folder = WallpaperFolder();
    wallpaper_counter_ = NextFreeNumber(folder, kWallpaperPrefix, wallpaper_counter_);
    const std::string path = folder + "/" + NumberedFileName(kWallpaperPrefix, wallpaper_counter_);
    const int32_t scale = block.request_wallpaper.load() != 0 ? kFullScale : options.capture_scale;
    const bool ok = CaptureWindow(source, depth_, path, scale, options.capture_tile != 0);
    std::string result;
    if (ok) {
        ++wallpaper_counter_;
        // Runs only once the picture is written. With an empty function this step is skipped and
        // the path is still returned.
        if (set_wallpaper) set_wallpaper(path, true, true);
        result = path;
    }
    block.request_wallpaper.store(0);
    return result;
}

}  // namespace mandra
