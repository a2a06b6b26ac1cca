// What the saver window needs from the display engine and from the settings store, and nothing
// more. The window thread calls these; the engine's own threads never call back into the window.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/frame_surface.h"
#include "host/startup.h"
#include "host/window_logic.h"

namespace mandra {

// The picture as the presenter reads it: device entries, top row first, and their 256 colours.
// The render thread may be drawing into it meanwhile, as a screen shows drawing in progress.
struct FrameView {
    const uint8_t* entries = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    const ColourTable* colours = nullptr;
};

struct SpectrumFrame;
class Overlay;
class CaptureService;

// What a display start needs from the window: the frame size (the client size at this start),
// the open shared block and whether the saver key existed when the process started (the first
// run of a user creates the default displays) and the refresh rate of the screen the window is
// on (0 when it cannot be known), which paces the frames.
struct DisplayStart {
    int32_t width = 0;
    int32_t height = 0;
    SpectrumFrame* frame = nullptr;
    bool saver_key_existed = true;
    uint32_t refresh_rate = 0;
    // The window's overlay, which the render thread updates once per frame, and the service that
    // writes its screen shots and wallpapers; either may be absent.
    std::shared_ptr<Overlay> overlay;
    std::shared_ptr<CaptureService> captures;
    // The video mode was switched for this run (the render thread lets the screen settle first).
    bool video_mode_changed = false;
    // The window's bottom edge is the screen's bottom: "AutoRun" may start the companion player.
    bool reaches_screen_bottom = false;
};

class SaverEngine {
public:
    virtual ~SaverEngine() = default;
    // StartRender: the render thread (which starts the palette thread).
    virtual bool start(const DisplayStart& start) = 0;
    // StopRender: clears running and waits for the threads.
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // Valid from start until stop; empty otherwise.
    virtual FrameView view() const = 0;
    // Both change whenever the raster or the colours did; the presenter skips unchanged frames.
    virtual uint32_t raster_version() const = 0;
    virtual uint32_t colour_version() const = 0;
    // A hot key's request for the threads (ToggleRandom, ForceExtreme, ScreenShot, Wallpaper,
    // Throttle, CustomPaletteCapture, PaletteChangeNow, NegateDirection, SetPalettePaused,
    // SetRenderPaused, the overlay toggles). Each ends up in a 32-bit value the threads read once
    // per frame or palette tick.
    virtual void request(HostAction action, int32_t value) = 0;
    // The pointer's position on the screen, on every move (Cyclic's "Use Mouse" follows it).
    virtual void pointer_moved(int32_t /*x*/, int32_t /*y*/) {}
};

// The store operations of the saver window's creation and destruction.
class SaverSettings {
public:
    virtual ~SaverSettings() = default;
    // Notes whether the saver key existed and creates it; the result is the "existed" fact.
    virtual bool note_and_create_saver_key() = 0;
    // "Current Version" and "Build" under "Software\Mandra".
    virtual void write_version_values(ProgramVersionValue version) = 0;
    // The display file named by the command line (the whole argument vector) becomes the active
    // display as "Testing Current Settings"; the earlier "Active" goes to *kept_active. False
    // (and nothing changed) when no argument names a file or it cannot be imported.
    virtual bool open_display_file(const std::vector<std::string>& arguments, std::string* kept_active) = 0;
    // Deletes "Testing Current Settings" and writes the kept "Active" back.
    virtual void end_test_run(const std::string& kept_active) = 0;
    // The "DisableMouse" option of the saved options.
    virtual bool disable_mouse() = 0;
    // The "Exception" value of the saver key.
    virtual void record_fault(const char* where) = 0;
};

}  // namespace mandra
