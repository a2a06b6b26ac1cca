/*
 * Carries one display run from set-up to shutdown. BeginRun loads the options and the display and
 * initializes its modules, StartCompanions and BeginFrames set up the player, the priority and the
 * clocks, and RunFrame draws one frame per call until it returns something other than Continue.
 * CloseModules and EndRun follow, or EndFaultedRun alone after a fault. A second thread calls
 * StartPaletteColours and PalettePeriod: palette_lock keeps its work apart from display loads, and
 * requests reach it as atomics in RunState. Clearing running ends both sides.
 */
#include "run/run_loop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/play_list.h"
#include "modules/random_host.h"
#include "run/run_image_services.h"
#include "core/processor_clock.h"
#include "palette/palette.h"
#include "sound/companion_player.h"
#include "sound/sound_level.h"
#include "sound/spectrum_frame.h"
#include "store/display_files.h"
#include "store/presets.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

int32_t Load(const std::atomic<int32_t>& v) { return v.load(std::memory_order_relaxed); }

// Visits inactive types too, unlike DrawAll. The link to the next module is read after f returns,
// so f must not free the module it is given.
template <typename F>
void ForEachModule(Display& d, F&& f) {
    for (int t = 0; t < kModuleTypeCount; ++t) {
        for (Module* m = d.lists.head[t]; m != nullptr; m = m->next) f(*m);
    }
}

int32_t CallDraw(RunEngine& e, Module& m) {
    // The marker names the module before its code runs, so that a fault record can say which one
    // was drawing.
    SetMarker(e, m.name);
    if (m.ops.draw == nullptr) return 0;
    // The clock is read only when someone wants the timing.
    if (!e.hooks.after_draw) return m.ops.draw(&m);
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t r = m.ops.draw(&m);
    const auto t1 = std::chrono::steady_clock::now();
    e.hooks.after_draw(m, std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    return r;
}

// The 10 ms a closed draw gate costs: part of the frame's drawing time.
void GateSleep(RunEngine& e) { e.ctx->clock->sleep(kSleepStepMs); }

// One module's share of a frame, as often as its "Strength" asks.
void DrawModule(RunEngine& e, Module& m, uint32_t frame) {
    // Beyond the control's limits (a module that defines it otherwise) it counts as the limit.
    const int32_t s = std::min(m.controls[kSlotStrength].value, kMaxStrength);
    // Strength 0 draws once per frame, 3 draws up to three times, and -4 draws in every fourth
    // frame: 4, 8, 12.
    if (s == 0) {
        CallDraw(e, m);
    } else if (s > 0) {
        for (int32_t i = 0; i < s; ++i) {
            // A closed gate ends the repeats, so the frame pays for one sleep and not for one per
            // repeat.
            if (CallDraw(e, m) == kNotDrawn) {
                GateSleep(e);
                break;
            }
        }
    } else {
        // Negated in 64 bits, because the most negative 32-bit value has no positive counterpart.
        const uint32_t every = static_cast<uint32_t>(-static_cast<int64_t>(s));
        if (frame % every == 0 && CallDraw(e, m) == kNotDrawn) GateSleep(e);
    }
}

void DrawAll(RunEngine& e, uint32_t frame) {
    for (int t = 0; t < kModuleTypeCount; ++t) {
        if (!e.display.lists.active[t]) continue;
        for (Module* m = e.display.lists.head[t]; m != nullptr; m = m->next) DrawModule(e, *m, frame);
    }
}

void ReinitializeAll(RunEngine& e) {
    ForEachModule(e.display, [&](Module& m) {
        // A Random module is only initialized again; what its allocate set up stays.
        if (m.type != kTypeRandom) {
            SetMarker(e, "Next1");
            if (m.ops.free) m.ops.free(&m);
            SetMarker(e, "Next2");
            if (m.ops.allocate) m.ops.allocate(&m);
        }
        SetMarker(e, "Next3");
        if (m.ops.initialize) m.ops.initialize(&m);
    });
}

// Built afresh for each use, so that it carries the palette pointer and the surface size of the
// moment. It points into e and must not outlive it.
DisplayIo IoFor(RunEngine& e) {
    DisplayIo io;
    io.ctx = e.ctx;
    io.display = &e.display;
    io.env = ModuleEnvironment{e.surface->width(), e.surface->height(), e.surface, e.palette.get()};
    io.palette_pause = &e.state.palette_pause;
    io.bind_plugin = e.bind_plugin;
    io.in_dialog = e.in_dialog;
    return io;
}

// The callers already hold palette_lock. Taking it here as well would deadlock, since the mutex is
// not recursive.
bool LoadStoredDisplay(RunEngine& e, const char* name) {
    DisplayIo io = IoFor(e);
    return LoadDisplayFile(io, name) != 0;
}


bool AnyTypeActive(const Display& d) {
    for (int t = 0; t < kModuleTypeCount; ++t) {
        if (d.lists.active[t]) return true;
    }
    return false;
}

void SaveAs(RunEngine& e, const char* name) {
    DisplayIo io = IoFor(e);
    std::string n = name;
    SaveDisplay(io, n);
}

// The built-in defaults of the options, before the store is read.
void TakeDefaultOptions(RunEngine& e) {
    e.options = GlobalOptions{};
    e.options.speed = DefaultSpeed();
    e.state.frame_rate_option = -1;
    // The caller's adjustments are applied to the defaults here and again in ReadOptions, where
    // the stored values have overwritten them.
    if (e.adjust_options) e.adjust_options(e.options);
    SpectrumFrame& f = *e.ctx->frame;
    f.slow_cpu.store(e.options.slow_cpu);
    f.auto_gain.store(e.options.auto_gain);
    f.sound_enabled_modules.store(1);
    f.sound_enabled_palette.store(1);
}

void ReadOptions(RunEngine& e) {
    LoadGlobalOptions(e.options, e.ctx, &DefaultSpeed);
    // Ranges are enforced before adjust_options, so values set by that hook are not clamped.
    KeepOptionsInRange(e.options);
    e.state.frame_rate_option = ReadFrameRateOption();
    if (e.adjust_options) e.adjust_options(e.options);
    e.state.throttle.store(static_cast<uint32_t>(e.options.speed), std::memory_order_relaxed);
}

// For each type "Bezier" to "Cube" a "[D] <type>" display, and "[R] Saved Sound Settings"; then
// the presets shipped with the program. True when "Active" names the presets' first-run display.
bool CreateDefaultDisplays(RunEngine& e) {
    // A display that cannot be made only raises default_displays_failed; the others and the
    // presets are still tried.
    DisplayIo io = IoFor(e);
    char name[kDisplayNameBytes];
    for (int32_t t = kTypeBezier; t <= kTypeCube; ++t) {
        std::snprintf(name, sizeof name, "[D] %s", kModuleTypeNames[t]);
        if (!CreateSingleModuleDisplay(io, t, name)) e.default_displays_failed = true;
    }
    if (!CreateSingleModuleDisplay(io, kTypeRandom, kSoundSettingsDisplay)) e.default_displays_failed = true;
    // Making them went through the loaded display; what is played is loaded afresh below.
    FreeAllModules(e.display.lists);
    return InstallFirstRunPresets(e.presets_folder ? e.presets_folder() : PresetsFolder());
}

}  // namespace

// One saved display is enough to skip the whole set-up and return false.
bool SetUpFirstRun(RunEngine& e) { return CountDisplayFiles() == 0 && CreateDefaultDisplays(e); }

namespace {

// Step 3 of the render thread.
void LoadActiveDisplay(RunEngine& e) {
    TakeDefaultOptions(e);
    if (e.source.load) {
        // A display chosen by the caller (a render of a named display or a file).
        LoadNamedDisplay(e, e.source.name.c_str());
        // The caller chooses only the display; the options still come from the store when there is
        // one.
        if (e.saver_key_existed) ReadOptions(e);
    } else {
        // A user's very first run has no saver key yet, and its saved-displays folder no file:
        // the default displays and the presets are made all the same, and the first run plays
        // the presets' first-run display (without presets, the Random fallback below).
        const bool presets_active = SetUpFirstRun(e);
        if (e.saver_key_existed || presets_active) {
            std::string active;
            ReadSaverString("Active", &active, kDisplayNameBytes);
            // A stored name that no longer loads is replaced by the sound settings display, in the
            // store as well, so the next run does not fail on it again.
            if (!LoadNamedDisplay(e, active.c_str())) {
                LoadNamedDisplay(e, kSoundSettingsDisplay);
                WriteSaverString("Active", kSoundSettingsDisplay);
            }
            if (e.saver_key_existed) ReadOptions(e);
        }
    }
    // Needed for the paths on which ReadOptions did not run and the default speed applies.
    e.state.throttle.store(static_cast<uint32_t>(e.options.speed), std::memory_order_relaxed);
    // Reached when nothing was loaded or every type in the display is switched off: a Random
    // module makes sure there is something to play.
    if (!AnyTypeActive(e.display)) {
        AppendModule(*e.ctx, IoFor(e).env, e.display.lists, kTypeRandom);
        std::snprintf(e.display.name, sizeof e.display.name, "%s", kSoundSettingsDisplay);
        // A display the caller chose is played as it is; the stored one is not replaced for it.
        if (!e.source.load) SaveAs(e, kSoundSettingsDisplay);
    }
}

// A display holding a play list plays it through a Random module in play-list mode.
void StartSequence(RunEngine& e) {
    Module* r = AppendModule(*e.ctx, IoFor(e).env, e.display.lists, kTypeRandom);
    if (r != nullptr) {
        r->controls[0].value = 3;
        // Raised together with the value, so that 3 lies within the control's limits.
        r->controls[0].limit_hi = 3;
        r->controls[2].value = 4;
    }
    // The play list itself stays with the display, where the Random module reads it.
    FreeType(e.display.lists, kTypeSequencer);
}

// Calls the modules' free operations only. The Module records stay in the lists until
// FreeAllModules or a load deals with them.
void FreeEveryModule(RunEngine& e, bool close_markers) {
    ForEachModule(e.display, [&](Module& m) {
        if (close_markers) {
            char marker[kMarkerBytes];
            std::snprintf(marker, sizeof marker, "Close.%s", m.name);
            SetMarker(e, marker);
        }
        if (m.ops.free) m.ops.free(&m);
    });
}

void WriteFps(RunEngine& e) {
    const uint32_t fps = e.state.fps.fps;
    WriteSaverValue("FPS", kRegNumber, &fps, sizeof fps);
}

bool StartPlayerFromStore(bool full_screen) {
    char path[kPathBytes];
    // Without a stored player path there is nothing to start, and the result is false.
    if (ReadRegString(kHiveLocalMachine, kPlayerMachineKey, "", path, sizeof path - 1) != 1) return false;
    return SpawnDetached(PlayerArguments(path, full_screen));
}
}  // namespace

// Holds palette_lock through the load, so that PalettePeriod never steps the palette while it is
// being replaced. A caller's own loader takes the place of the store.
bool LoadNamedDisplay(RunEngine& e, const char* name) {
    std::lock_guard<std::mutex> hold(e.state.palette_lock);
    if (e.source.load) return e.source.load(name);
    return LoadStoredDisplay(e, name);
}

void KeepOptionsInRange(GlobalOptions& o) {
    // Not clamped to the nearer end like the others: -1 becomes kBlankNever, so a bad value cannot
    // blank the screen at once.
    if (o.blank_timeout < 0 || o.blank_timeout > kBlankNever) o.blank_timeout = kBlankNever;
    o.duration_mod = std::clamp(o.duration_mod, -kMaxDurationMod, kMaxDurationMod);
    o.speed = std::clamp(o.speed, 0, static_cast<int32_t>(kMaxSpeed));
    o.brightness = std::clamp(o.brightness, 0, kMaxBrightness);
}

void ResetFps(FpsCounter& fps, Tick now) {
    fps.count = 0;
    fps.start = now;
    fps.fps = 0;
    // Lets UpdateFps return true once more, which gives one stored figure per reset.
    fps.written = false;
}

bool UpdateFps(FpsCounter& fps, Tick now) {
    const uint32_t elapsed = now - fps.start;
    // count still excludes the frame now starting, so 50 finished frames in 2000 ms give 25. The
    // product is formed in 64 bits to keep a long run from overflowing it. With no time elapsed
    // the old figure stays.
    if (elapsed != 0) fps.fps = static_cast<uint32_t>(static_cast<uint64_t>(fps.count) * 1000u / elapsed);
    fps.count += 1;
    if (!fps.written && elapsed > kFpsWriteAfterMs) {
        fps.written = true;
        return true;
    }
    return false;
}

uint32_t ThrottleSleepMs(uint32_t speed, uint32_t frame_counter) {
    if (speed == 0) return 0;
    // Low speeds sleep in only some frames: speed 4 sleeps in those whose counter modulo 16 is 0
    // to 3. From 16 up every frame sleeps, 10 ms at 16 and 50 ms at 20.
    if (speed <= 15) return (frame_counter % 16) < speed ? kSleepStepMs : 0;
    const uint64_t ms = 10ull * speed - 150;  // the keys raise it without limit
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

void ApplyDurationMod(Control& c, int32_t seconds) {
    // With -10 seconds and a lower limit of 5, value 20 and range 10 to 30 become value 10 and
    // range 5 to 20. Only the lower limit is held here; ClampControls runs later in StartDisplay.
    // A second call would shift the values again, so it belongs after a fresh load.
    c.value += seconds;
    c.range_lo += seconds;
    c.range_hi += seconds;
    if (c.value < c.limit_lo) c.value = c.limit_lo;
    if (c.range_lo < c.limit_lo) c.range_lo = c.limit_lo;
    if (c.range_hi < c.limit_lo) c.range_hi = c.limit_lo;
}

uint32_t PaceRate(int32_t option, uint32_t refresh_rate) {
    // 0 means no pace, a positive option is the rate itself up to kMaxFrameRate, and a negative
    // one follows the screen, with kDefaultRefreshRate when its rate is unknown.
    if (option == 0) return 0;
    if (option > 0) return option > static_cast<int32_t>(kMaxFrameRate) ? kMaxFrameRate : static_cast<uint32_t>(option);
    if (refresh_rate == 0) return kDefaultRefreshRate;
    return refresh_rate > kMaxFrameRate ? kMaxFrameRate : refresh_rate;
}

void StartPace(FramePace& pace, uint32_t rate, Tick now) {
    pace.rate = rate;
    pace.base = now;
    pace.index = 0;
}

uint32_t PaceWaitMs(FramePace& pace, Tick now) {
    if (pace.rate == 0) return 0;
    pace.index += 1;
    // Reckoned from the base and not from the previous frame, so rounding does not pile up: at
    // rate 60 the frames fall due after 16, 33 and 50 ms.
    const Tick due = pace.base + static_cast<Tick>(static_cast<uint64_t>(pace.index) * 1000u / pace.rate);
    if (!TickAfter(due, now)) {
        // A frame exactly on time keeps its stretch; only a late one starts a new stretch at now.
        if (due != now) StartPace(pace, pace.rate, now);  // late: a new stretch, no catch-up
        return 0;
    }
    // Keep the arithmetic small over long runs: move the base along once a second.
    const uint32_t wait = due - now;
    // Frame number rate is due exactly 1000 ms after the base, so moving the base by that much and
    // restarting the index leaves later due times unchanged.
    if (pace.index == pace.rate) {
        pace.base += 1000;
        pace.index = 0;
    }
    return wait;
}

uint32_t DefaultFrameStepMs(int32_t option) {
    // Only a positive option sets the step, 60 giving 16 ms; 0 and negative ones use the default
    // rate, so the divisor does not become 0 through the option.
    const uint32_t rate = option > 0 ? PaceRate(option, 0) : kDefaultRefreshRate;
    return 1000u / rate;
}

bool BlankDue(int32_t blank_timeout, Tick now, Tick deadline) {
    // 0 blanks at once, whatever the deadline says; kBlankNever ignores the deadline altogether.
    if (blank_timeout == 0) return true;
    return blank_timeout != kBlankNever && TickAfter(now, deadline);
}

void SetMarker(RunEngine& e, const char* text) {
    // Text too long for the buffer is cut. RecordRenderFault later writes whatever was set last.
    std::snprintf(e.state.marker, sizeof e.state.marker, "%s", text);
}

FrameOutcome RunFrame(RunEngine& e) {
    RunState& st = e.state;
    if (!Load(st.running)) return FrameOutcome::Stopped;
    SpectrumFrame& block = *e.ctx->frame;

    // Tested before anything is drawn, so a timeout of 0 ends the run without a single frame.
    if (BlankDue(e.options.blank_timeout, e.ctx->now(), st.deadline)) {
        if (st.video_mode_changed && e.hooks.release_video_mode) e.hooks.release_video_mode();
        e.surface->reset_clip();
        e.surface->clear_all();
        st.running.store(0, std::memory_order_relaxed);
        return FrameOutcome::Blanked;
    }
    // exchange takes the request and clears it in one step, so one request toggles once.
    if (st.toggle_random.exchange(0, std::memory_order_relaxed)) {
        e.display.lists.active[kTypeRandom] = !e.display.lists.active[kTypeRandom];
    }
    if (block.request_reload_preview.load() != 0) {
        StartDisplay(e, kPreviewDisplay);
        block.request_reload_preview.store(0);
    }

    // fetch_add returns the old value, hence the added 1: a counter that starts at 0 numbers the
    // first frame 1.
    const uint32_t frame = st.frame_counter.fetch_add(1, std::memory_order_relaxed) + 1;
    if (e.hooks.update_overlay) e.hooks.update_overlay();
    if (UpdateFps(st.fps, e.ctx->now())) WriteFps(e);
    SetMarker(e, "Msg");

    DrawAll(e, frame);

    SetMarker(e, "Pos6");
    RelaxGain(e.ctx->gain, e.options.homing_rate, e.ctx->now());

    // In short steps, so that a stop is served within one of them even at a slow pace.
    auto sleep_while_running = [&](uint32_t ms) {
        while (ms != 0 && Load(st.running)) {
            const uint32_t step = std::min(ms, kSleepStepMs);
            e.ctx->clock->sleep(step);
            ms -= step;
        }
    };
    // The time is read after drawing, so the drawing counts against the frame's slot and only the
    // rest is slept.
    sleep_while_running(PaceWaitMs(st.pace, e.ctx->now()));
    // The throttle comes on top of the pace: the frame takes its slot and then the throttle's
    // sleep, and the slots that follow move on by that sleep, so every "Speed" step slows the
    // display under a pace as it does without one.
    const uint32_t pause = ThrottleSleepMs(st.throttle.load(std::memory_order_relaxed), frame);
    sleep_while_running(pause);
    if (st.pace.rate != 0) st.pace.base += pause;

    // Requests are served between frames, when no module is in the middle of drawing.
    if (block.request_capture.load() != 0) Capture(e);
    if (Load(st.local_screen_shot) || block.request_screen_shot.load() != 0 || block.request_screen_shot2.load() != 0) {
        if (e.hooks.screen_shot) e.hooks.screen_shot();
    }
    if (Load(st.local_wallpaper) || block.request_wallpaper.load() != 0) {
        if (e.hooks.wallpaper) e.hooks.wallpaper();
    }

    SetMarker(e, "Pos7");
    if (block.request_reinit.load() != 0) {
        ReinitializeAll(e);
        block.request_reinit.store(0);
    }
    // The flag may have been cleared during the sleeps or by a hook.
    return Load(st.running) ? FrameOutcome::Continue : FrameOutcome::Stopped;
}

}  // namespace mandra

namespace mandra {

RunEngine::RunEngine() { ResetPaletteControls(display.palette); }

RunEngine::~RunEngine() {
    // The context may already serve another engine, so its pointers are cleared only while they
    // still point here.
    if (ctx != nullptr && ctx->running == &state.running) ctx->running = nullptr;
    FreeAllModules(display.lists);
    if (ctx != nullptr && ctx->random_host == random_host.get()) ctx->random_host = nullptr;
    random_host.reset();  // releases the modules random play set aside
    ReleasePlayList(display);
    // Still present when the run ended without EndRun, as after a fault or when the palette thread
    // overran its time limit.
    if (palette) DestroyPaletteObject(palette);
}

void StartDisplay(RunEngine& e, const char* reload_name) {
    // With a name the display is reloaded from the store; with null the one BeginRun has just
    // loaded is started as it stands.
    if (reload_name != nullptr) {
        // The free operations run while the old modules are still listed, before the load replaces
        // the display.
        FreeEveryModule(e, false);
        ReadOptions(e);
        if (e.palette) e.palette->brightness.store(e.options.brightness);
        {
            std::lock_guard<std::mutex> hold(e.state.palette_lock);
            LoadStoredDisplay(e, reload_name);
        }
        const uint32_t refresh = e.hooks.display_refresh_rate ? e.hooks.display_refresh_rate() : 0;
        // The stored rate may have changed, and a fresh base keeps the loading time from counting
        // as a late frame.
        StartPace(e.state.pace, PaceRate(e.state.frame_rate_option, refresh), e.ctx->now());
    }
    if (e.display.clear_first) e.surface->clear_all();
    // Done before the passes below, so that the Random module added here is initialized with the
    // rest.
    if (e.display.lists.active[kTypeSequencer]) StartSequence(e);
    ForEachModule(e.display, [&](Module& m) {
        for (Control& c : m.controls) {
            if (c.defined && std::strcmp(c.name, "Duration") == 0) ApplyDurationMod(c, e.options.duration_mod);
        }
    });
    ForEachModule(e.display, [&](Module& m) {
        // After the duration shift, which can push values upwards.
        ClampControls(m);
        if (m.ops.allocate) m.ops.allocate(&m);
        if (m.ops.initialize) m.ops.initialize(&m);
    });
}

void LoadStartDisplay(RunEngine& e) { LoadActiveDisplay(e); }

void BeginRun(RunEngine& e) {
    RunState& st = e.state;
    SetMarker(e, "Entered");
    if (st.video_mode_changed && e.hooks.wait_until_idle) e.hooks.wait_until_idle();

    // Raised before the load and before the modules start, since they can look at it through the
    // context.
    st.running.store(1, std::memory_order_relaxed);
    e.ctx->running = &st.running;  // modules that loop (trail flushing) stop when it is cleared
    // Seeded from the context's clock, so a clock that starts at the same tick gives the same
    // sequence.
    e.ctx->random.seed(e.ctx->now());
    InstallImageServices();
    e.surface->reset_clip();
    FreeAllModules(e.display.lists);
    if (e.hooks.hide_cursor) e.hooks.hide_cursor();
    // Made before the display is loaded, because IoFor passes the palette on to the modules. An
    // engine that still has one keeps it.
    if (!e.palette) {
        e.palette = CreatePaletteObject(*e.ctx, e.display.palette, e.surface->colours(), e.surface->colour_version());
    }
    e.palette->brightness.store(e.options.brightness);
    if (!e.random_host) e.random_host = MakeRunRandomHost(e);
    e.ctx->random_host = e.random_host.get();

    LoadActiveDisplay(e);
    // Repeated because LoadActiveDisplay has replaced the options since the first store.
    e.palette->brightness.store(e.options.brightness);

    SetMarker(e, "Pos0");
    StartDisplay(e, nullptr);
}

void StartCompanions(RunEngine& e) {
    SpectrumFrame& block = *e.ctx->frame;
    // Read once, so that the player and the priority are decided on the same answer.
    const bool sound = block.sound_arriving.load() != 0;
    SetMarker(e, "Pos1");
    if (e.options.auto_run && !sound) {
        const bool full_screen = e.hooks.window_reaches_screen_bottom && e.hooks.window_reaches_screen_bottom();
        if (full_screen) {
            // A close request left from an earlier player must not meet the new one.
            block.request_player_close.store(0);
            e.state.player_started = e.hooks.start_player ? e.hooks.start_player() : StartPlayerFromStore(true);
        }
    }
    // With sound arriving the stored priority is set aside for the normal one.
    if (e.hooks.set_process_priority) e.hooks.set_process_priority(sound ? kPriorityNormal : e.options.priority);
}

void BeginFrames(RunEngine& e) {
    RunState& st = e.state;
    SetMarker(e, "Pos3");
    const Tick now = e.ctx->now();
    // A start tick set earlier is kept.
    if (st.start_tick == 0) st.start_tick = now;
    // The timeout is in minutes: 5 gives 300000 ms. For kBlankNever the result is not used,
    // because BlankDue tests that value first.
    st.deadline = now + static_cast<uint32_t>(e.options.blank_timeout) * 60000u;
    // Frame rate and pace start here, so loading and set-up do not count as frame time.
    ResetFps(st.fps, now);
    StartPace(st.pace, PaceRate(st.frame_rate_option, e.hooks.display_refresh_rate ? e.hooks.display_refresh_rate() : 0),
              now);
    SetMarker(e, "Pos5");
}

void CloseModules(RunEngine& e) { FreeEveryModule(e, true); }

void EndRun(RunEngine& e) {
    e.state.running.store(0, std::memory_order_relaxed);
    // The palette thread must have ended before this, since its period work uses the object.
    if (e.palette) DestroyPaletteObject(e.palette);
    EndFaultedRun(e);
}

void EndFaultedRun(RunEngine& e) {
    RunState& st = e.state;
    st.running.store(0, std::memory_order_relaxed);
    if (st.video_mode_changed && e.hooks.restore_video_mode) e.hooks.restore_video_mode();
    // Cleared after use, like player_started below, so a second call neither restores the mode nor
    // closes the player again.
    st.video_mode_changed = false;
    if (st.player_started) RequestPlayerClose(*e.ctx->frame);
    st.player_started = false;
}

void StartPaletteColours(RunEngine& e) {
    {
        std::lock_guard<std::mutex> hold(e.state.palette_lock);
        StartPalette(*e.palette, e.ctx->now());
        // At least 1 ms, or the palette thread would step without any wait.
        e.state.palette_period_ms.store(static_cast<uint32_t>(std::max(1, PaletteCycleRate(*e.palette))),
                                        std::memory_order_relaxed);
    }
    // The release pairs with the render thread's acquire, so that whoever sees the flag also sees
    // the colours.
    e.state.palette_started.store(1, std::memory_order_release);
}

void PalettePeriod(RunEngine& e) {
    RunState& st = e.state;
    std::lock_guard<std::mutex> hold(st.palette_lock);
    PaletteObject& p = *e.palette;
    // -1 stands for no request, because 0 is a valid effect.
    const int32_t effect = st.palette_effect_request.exchange(-1, std::memory_order_relaxed);
    if (effect >= 0) SetAllEffects(p, effect);
    if (st.palette_new_ramps_request.exchange(0, std::memory_order_relaxed)) NewRampsNow(p, e.ctx->now());
    // Flips are counted and not merely flagged, so two requests within one period cancel out as
    // they should.
    for (int32_t n = st.palette_direction_flips.exchange(0, std::memory_order_relaxed); n > 0; --n) NegateDirections(p);
    // A pause stops only the stepping; the requests above are still served.
    if (!st.palette_pause.load(std::memory_order_relaxed)) PaletteStep(p, e.ctx->now());
    st.palette_period_ms.store(static_cast<uint32_t>(std::max(1, PaletteCycleRate(p))), std::memory_order_relaxed);
}

uint32_t PalettePeriodMs(const RunEngine& e) { return e.state.palette_period_ms.load(std::memory_order_relaxed); }

std::string Capture(RunEngine& e) {
    SpectrumFrame& block = *e.ctx->frame;
    ModuleLists running = e.display.lists;
    ModuleLists copies{};
    for (int t = 0; t < kModuleTypeCount; ++t) {
        // The copy holds no Random module and leaves that type inactive, so the saved display
        // consists of the modules on show.
        if (t == kTypeRandom) continue;
        Module** tail = &copies.head[t];
        for (Module* m = running.head[t]; m != nullptr; m = m->next) {
            // Raw copies that take no library reference: they may be written to the store but not
            // closed or released like real modules.
            auto* c = static_cast<Module*>(std::malloc(sizeof(Module)));
            if (c == nullptr) break;
            std::memcpy(c, m, sizeof(Module));
            c->next = nullptr;
            for (Control& k : c->controls) {
                // Changed in the copy only; the running module's controls keep their sources.
                if (k.defined) k.source = kSourceSet;
            }
            *tail = c;
            tail = &c->next;
        }
        copies.active[t] = running.active[t];
    }

    std::string active;
    const bool had_active = ReadSaverString("Active", &active, kDisplayNameBytes);
    std::string name;
    // Takes the first free number: with #0 and #1 saved it is #2. If all are taken the name stays
    // empty and nothing is saved.
    for (int n = 0; n < 100000; ++n) {
        char candidate[kDisplayNameBytes];
        std::snprintf(candidate, sizeof candidate, "Capture #%d", n);
        if (!DisplayFileExists(candidate)) {
            name = candidate;
            break;
        }
    }
    if (!name.empty()) {
        // SaveDisplay works on e.display, so the copies stand in for the running lists during the
        // save. The lists must be put back before the copies are freed below.
        e.display.lists = copies;
        DisplayIo io = IoFor(e);
        std::array<Rgb, kAnimatedIndexCount> shown{};
        if (e.state.capture_live_colours.load(std::memory_order_relaxed) && e.palette) {
            for (int i = 0; i < kAnimatedIndexCount; ++i) {
                const uint32_t c = e.palette->entries[i];
                // An entry holds red, green and blue from bit 16 down: 0xFF8040 gives 255, 128 and
                // 64.
                shown[i] = Rgb{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
            }
            io.shown_colours = shown.data();
        }
        if (SaveDisplay(io, name) == 0) name.clear();
        e.display.lists = running;
    }
    // Saving into the saved-displays folder names the display "Active"; a capture must not.
    if (had_active) {
        WriteSaverString("Active", active);
    } else {
        WriteSaverValue("Active", kRegString, nullptr, 0);
    }
    for (int t = 0; t < kModuleTypeCount; ++t) {
        for (Module* c = copies.head[t]; c != nullptr;) {
            Module* next = c->next;
            std::free(c);  // a copy shares its original's state and library; neither is released
            c = next;
        }
    }
    // Asks for live colours hold for one capture only.
    e.state.capture_live_colours.store(0, std::memory_order_relaxed);
    block.request_capture.store(0);
    return name;
}

void RecordRenderFault(RunEngine& e) {
    // Cleared before the store is written, so that the palette thread can start to end at once.
    e.state.running.store(0, std::memory_order_relaxed);
    e.state.faulted.store(1, std::memory_order_relaxed);
    char text[kPathBytes + kMarkerBytes + 2];
    // Joins display and last marker, so a fault between drawing and the pause in a display named
    // "Cube" reads "Cube.Pos6".
    std::snprintf(text, sizeof text, "%s.%s", e.display.name, e.state.marker);
    WriteSaverString("Exception", text);
}

void RecordPaletteFault(RunEngine& e) {
    e.state.running.store(0, std::memory_order_relaxed);
    e.state.faulted.store(1, std::memory_order_relaxed);
    // A fixed text, because the marker is a plain buffer that the render thread may be writing at
    // this moment.
    WriteSaverString("Exception", "AnimatePalette");
}

}  // namespace mandra
