// The display run loop as step functions over one explicit engine state.
//
// A run is: BeginRun (load the active display, start it), then the palette is started and
// ticked by whoever drives the run, then RunFrame until it says to stop, then EndRun. The
// two drivers (run/render_threads.h for the saver, run/virtual_run.h for rendering,
// tests and benchmarks) call the same steps; only their notion of time and threads differs.
//
// Shared values between the render and the palette side are single 32-bit atomics read and
// written with relaxed order: a stale read costs one frame or one palette period.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "core/module.h"
#include "core/options.h"

namespace mandra {

struct EngineContext;
struct PaletteObject;
class FrameSurface;
class RandomHost;

constexpr int kMarkerBytes = 64;

// "Speed" sleeps, "Strength" gate sleeps and blank timeout "never".
constexpr uint32_t kSleepStepMs = 10;
constexpr int32_t kBlankNever = 241;
constexpr uint32_t kFpsWriteAfterMs = 20000;
constexpr int32_t kMaxStrength = 10;
constexpr uint32_t kMaxSpeed = 30;  // a stored "Speed"; the keys may raise the throttle beyond it
constexpr int32_t kMaxDurationMod = 100;
constexpr int32_t kMaxBrightness = 200;

constexpr const char* kSoundSettingsDisplay = "[R] Saved Sound Settings";
constexpr const char* kPreviewDisplay = "Preview";

// Frames per second since the loop's start; written once to the store after 20 s.
struct FpsCounter {
    uint32_t count = 0;
    Tick start = 0;
    uint32_t fps = 0;
    bool written = false;
};
void ResetFps(FpsCounter& fps, Tick now);
// One frame: updates the figure; true exactly once per run, the first time more than 20 s
// have passed (the caller then writes "FPS").
bool UpdateFps(FpsCounter& fps, Tick now);

// The frame pace: frames are drawn at most rate times a second, against absolute due times
// (frame n of a stretch is due at base + n * 1000 / rate ms), so the pace does not drift; a frame
// that ends after the next one was due starts a new stretch instead of a burst of catch-up frames.
struct FramePace {
    uint32_t rate = 0;  // frames per second at most; 0: no pace
    Tick base = 0;
    uint32_t index = 0;  // frames since base
};
constexpr uint32_t kMaxFrameRate = 240;
// The pace for the "FrameRate" option: stored 0 means no pace, 1..240 that rate, absent (-1)
// the display's refresh rate (60 when unknown, 0); stored values above 240 count as 240.
uint32_t PaceRate(int32_t frame_rate_option, uint32_t refresh_rate);
void StartPace(FramePace& pace, uint32_t rate, Tick now);
// After a frame: how long to wait from now until the next frame is due (0 when it is late, which
// also starts a new stretch at now).
uint32_t PaceWaitMs(FramePace& pace, Tick now);
// The virtual clock's default frame step for that option: 1000 / rate, 60 frames a second when
// there is no pace.
uint32_t DefaultFrameStepMs(int32_t frame_rate_option);

// One set per process (or per engine in tests).
struct RunState {
    std::atomic<int32_t> running{0};
    std::atomic<uint32_t> frame_counter{0};  // never reset: the first frame of a process is 1
    Tick start_tick = 0;                     // first start of the loop; kept across restarts
    Tick deadline = 0;
    std::atomic<uint32_t> throttle{0};       // "Speed"; the host's keys change it
    std::atomic<int32_t> palette_pause{0};
    // The host's keys suspend and resume each thread; a thread honours it between frames or ticks
    // and still ends when running is cleared.
    std::atomic<int32_t> render_suspended{0};
    std::atomic<int32_t> palette_suspended{0};
    std::atomic<int32_t> palette_started{0};
    // The palette period in ms, as the last period found it under the palette lock: the palette
    // side waits this long without reading the display's palette settings unlocked.
    std::atomic<uint32_t> palette_period_ms{30};
    // Requests the host sets from keys (the shared block carries the other ones).
    std::atomic<int32_t> local_screen_shot{0};
    std::atomic<int32_t> local_wallpaper{0};
    // The host's key operations, served by the run's own threads, so the host never touches the
    // palette object or the module lists: flip the Random type's active flag (next frame); all
    // three effects to a value, new ramps now, the directions negated (next palette period).
    std::atomic<int32_t> toggle_random{0};
    std::atomic<int32_t> palette_effect_request{-1};
    std::atomic<int32_t> palette_new_ramps_request{0};
    std::atomic<int32_t> palette_direction_flips{0};
    // Set by the host: the next Capture saves the colours shown instead of the custom palette.
    std::atomic<int32_t> capture_live_colours{0};
    std::atomic<int32_t> faulted{0};
    char marker[kMarkerBytes] = {};          // written by the render side only
    // Held by the palette side for each period and by the render side for a whole display load,
    // so a tick never computes with half-replaced palette settings.
    std::mutex palette_lock;
    FpsCounter fps;
    FramePace pace;
    // "FrameRate" as stored, -1 when absent.
    int32_t frame_rate_option = -1;
    bool video_mode_changed = false;
    bool player_started = false;
};

// What the host provides. Every hook may be left empty; the run loop then skips that step.
struct RunHooks {
    std::function<void()> wait_until_idle;     // after a video-mode change, before the run
    std::function<void()> hide_cursor;
    std::function<void()> update_overlay;      // once per frame
    std::function<void()> release_video_mode;  // when blanking
    std::function<void()> restore_video_mode;  // at teardown, when the mode was changed
    std::function<void()> screen_shot;
    std::function<void()> wallpaper;
    std::function<void(int32_t priority_class)> set_process_priority;
    // True when the saver window's bottom edge is the screen's bottom (companion player rule).
    std::function<bool()> window_reaches_screen_bottom;
    // The refresh rate of the display the saver window is on; 0 when it cannot be known.
    std::function<uint32_t()> display_refresh_rate;
    // Starts the companion player for full-screen play; false when it could not be started.
    std::function<bool()> start_player;
    // For statistics: called after every draw with the real time it took.
    std::function<void(const Module& m, int64_t nanoseconds)> after_draw;
};

// Where the run's displays come from. The saver's store is the default (store/*); a render of
// a file given on the command line loads that file instead of a stored display.
struct DisplaySource {
    std::string name;  // the display to play
    // Loads the named display into the engine's display; false when it cannot be loaded. Also
    // serves reloads of "Preview".
    std::function<bool(const char* name)> load;
};

// The explicit engine state every step works on.
struct RunEngine {
    EngineContext* ctx = nullptr;
    FrameSurface* surface = nullptr;
    std::unique_ptr<PaletteObject> palette;
    Display display;
    GlobalOptions options;
    RunState state;
    RunHooks hooks;
    // Noted by the host when the process started, before it created the key: false marks the
    // first run of a user.
    bool saver_key_existed = true;
    // The folder of the presets a first run copies in; unset: the program's own (PresetsFolder).
    std::function<std::string()> presets_folder;
    // Set when a first-run display could not be written (the reason is on standard error).
    bool default_displays_failed = false;
    // When its loader is set, the run plays source.name instead of the stored "Active" display.
    DisplaySource source;
    // Applied every time the options have been read (an offscreen render never blanks).
    std::function<void(GlobalOptions&)> adjust_options;
    // Binds a PlugIn module's library (the plug-in loader provides it); empty: none can be bound.
    std::function<int32_t(Module&)> bind_plugin;
    // What the Random module asks of this run (modules/random_host.h); made by BeginRun.
    std::unique_ptr<RandomHost> random_host;
    // The configuration dialog's engine: loads keep every sound source as it is.
    bool in_dialog = false;

    RunEngine();
    RunEngine(const RunEngine&) = delete;
    RunEngine& operator=(const RunEngine&) = delete;
    ~RunEngine();
};

enum class FrameOutcome { Continue, Blanked, Stopped };

// The marker text; "Close.%s" and module names go through the same field.
void SetMarker(RunEngine& e, const char* text);

// Loads a saved display into the run's display (under the palette lock); the Random module's
// switches load through this as the run's own start does.
bool LoadNamedDisplay(RunEngine& e, const char* name);
// The run's services for the Random module.
std::unique_ptr<RandomHost> MakeRunRandomHost(RunEngine& e);

// A user's first run: when the saved-displays folder holds no display file, the default
// displays (and the presets) are made. The run does it before it loads the active display, and
// so does every command that reads the saved displays. True when "Active" now names the
// presets' first-run display.
bool SetUpFirstRun(RunEngine& e);

// Steps 1 to 4 of the render thread: markers "Entered" to "Pos0", surface start, palette
// object, loading the active display (with the first-run default displays and the
// "[R] Saved Sound Settings" fallback) and the display start without reloading.
void BeginRun(RunEngine& e);
// Step 3 alone (the configuration dialog loads what the saver would play this way).
void LoadStartDisplay(RunEngine& e);
// Steps 5 and 6: the companion player under "AutoRun", and the process priority.
void StartCompanions(RunEngine& e);
// Step 8, once the palette has started: start tick, deadline, FPS reset.
void BeginFrames(RunEngine& e);
// One pass of the frame loop.
FrameOutcome RunFrame(RunEngine& e);
// Teardown, in two halves around the end of the palette side: CloseModules calls free of every
// module (markers "Close.%s"); EndRun clears running, destroys the palette object, restores the
// video mode and asks a player this run started to close.
void CloseModules(RunEngine& e);
void EndRun(RunEngine& e);
// After a fault: only the video mode and the player request of the teardown.
void EndFaultedRun(RunEngine& e);

// Display start. With a name the display is reloaded: every module freed, the options read
// again and the named display loaded first.
void StartDisplay(RunEngine& e, const char* reload_name);

// The palette side: the initial colours, and one period's work (skipped while paused).
void StartPaletteColours(RunEngine& e);
void PalettePeriod(RunEngine& e);
// The palette period in ms: the first channel's "Cycle Rate" as the last period read it under the
// palette lock.
uint32_t PalettePeriodMs(const RunEngine& e);

// Saves the running display, every source frozen to "Set", as the first free "Capture #%d".
// Returns the name used, or "" when nothing could be saved.
std::string Capture(RunEngine& e);

// The fault record: "%s.%s" (display name, marker) for the render side, "AnimatePalette" for
// the palette side. Clears running.
void RecordRenderFault(RunEngine& e);
void RecordPaletteFault(RunEngine& e);

// Pure rules of the loop, exposed for the drivers and tests.
// The throttle's sleep for a frame: 1..15 -> 10 ms in frames whose counter mod 16 is below t;
// 16 and above -> 10 * t - 150 ms every frame. Under a frame pace it comes on top of the slot.
uint32_t ThrottleSleepMs(uint32_t speed, uint32_t frame_counter);
// Adds "DurationMod" to a "Duration" control's value and range, each raised to the lower limit.
void ApplyDurationMod(Control& c, int32_t seconds);
bool BlankDue(int32_t blank_timeout, Tick now, Tick deadline);
// A damaged store must not stall or overflow the loop: a "BlankTimeout" outside 0..241 counts as
// never, "DurationMod", "Speed" and "Brightness" are held within their ranges.
void KeepOptionsInRange(GlobalOptions& o);

}  // namespace mandra
