#include "host/saver_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "host/beep.h"
#include "host/overlay.h"
#include "host/presenter.h"
#include "host/screen_shots.h"
#include "host/sdl_keys.h"
#include "host/video_modes_sdl.h"
#include "host/x11_windows.h"
#include "core/options.h"
#include "sound/spectrum_frame.h"

namespace mandra {

namespace {

uint64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t MonotonicMs() { return MonotonicUs() / 1000u; }

Tick NowTick() { return static_cast<Tick>(MonotonicMs()); }

// Counters of the shared block wrap like the 32-bit values they are; another process may have
// left any value in them.
void AddTo(I32& field, int32_t delta) {
    field.store(static_cast<int32_t>(static_cast<uint32_t>(field.load()) + static_cast<uint32_t>(delta)));
}

// The union of the monitors SDL reports; the X root window spans every monitor even where SDL
// sees only one (Xinerama without RandR outputs), so it widens the union.
SDL_Rect VirtualScreen(int32_t root_width, int32_t root_height) {
    SDL_Rect all{0, 0, 0, 0};
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        if (all.w == 0 || all.h == 0) {
            all = r;
        } else {
            SDL_UnionRect(&all, &r, &all);
        }
    }
    if (root_width > 0 && root_height > 0) {
        const SDL_Rect root{0, 0, root_width, root_height};
        if (all.w <= 0 || all.h <= 0) {
            all = root;
        } else {
            SDL_UnionRect(&all, &root, &all);
        }
    }
    if (all.w <= 0 || all.h <= 0) all = SDL_Rect{0, 0, 640, 480};
    return all;
}

// Whether the virtual screen is one monitor (the window manager's full-screen state covers one).
bool OneMonitor(const SDL_Rect& screen) {
    SDL_Rect first{};
    return SDL_GetNumVideoDisplays() == 1 && SDL_GetDisplayBounds(0, &first) == 0 && first.x == screen.x &&
           first.y == screen.y && first.w == screen.w && first.h == screen.h;
}

// On SDL's own connection, so that it is ordered after the window's creation; before mapping,
// so that a window manager sees the class and, on one monitor, the full-screen state (which
// also hides its panels) when it maps the window.
void PrepareSaverWindow(SDL_Window* window, bool one_monitor) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    const uint64_t id = static_cast<uint64_t>(info.info.x11.window);
    SetSaverClass(info.info.x11.display, id);
    if (one_monitor) SetFullScreenState(info.info.x11.display, id);
}

// The refresh rate of the screen the window is on; 0 when it cannot be known.
uint32_t RefreshRate(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return 0;
    return static_cast<uint32_t>(mode.refresh_rate);
}

class SaverWindow {
public:
    SaverWindow(const StartRequest& request, const std::vector<std::string>& arguments, SaverEngine& engine,
                SaverSettings& settings)
        : request_(request), arguments_(arguments), engine_(engine), settings_(settings) {}

    int run();

private:
    bool create();
    void start_display();
    void blank();
    void set_up_overlay();
    void restore_modes();
    bool ReachesScreenBottom();
    void handle(const SDL_Event& e);
    void apply(const Decision& d);
    void apply(const HostCommand& c);
    void destroy();
    bool preview() const { return request_.mode == RunMode::Preview; }

    const StartRequest& request_;
    const std::vector<std::string>& arguments_;
    SaverEngine& engine_;
    SaverSettings& settings_;

    X11Connection x11_;
    SharedFrameHandle block_;
    SDL_Window* window_ = nullptr;
    uint64_t lent_window_ = 0;     // the window another program lends (preview parent, root, ...)
    uint64_t preview_child_ = 0;   // our own child inside it for /P
    uint64_t watched_window_ = 0;  // whose destruction ends the run
    SDL_Rect screen_{};
    Presenter presenter_;
    Beeper beeper_;
    WindowState state_;
    std::shared_ptr<Overlay> overlay_ = std::make_shared<Overlay>();
    std::shared_ptr<CaptureService> captures_;
    int32_t depth_ = 24;
    bool video_mode_changed_ = false;
    bool saver_key_existed_ = true;
    bool test_run_ = false;
    std::string kept_active_;
    bool full_screen_counted_ = false;
    bool overlay_set_up_ = false;
    bool sdl_started_ = false;
    bool done_ = false;
    int exit_code_ = 0;
    bool report_first_frame_ = false;
    uint32_t refresh_rate_ = 0;
    bool engine_was_running_ = false;
};

int SaverWindow::run() {
    if (!x11_.ok()) {
        std::fprintf(stderr, "mandra: no display server (DISPLAY is not set or cannot be opened); the saver needs one\n");
        return kExitInvalid;
    }
    if (preview()) {
        lent_window_ = request_.root_window ? x11_.root() : request_.window;
        int32_t w = 0, h = 0;
        if (!x11_.window_size(lent_window_, &w, &h)) {
            std::fprintf(stderr, "mandra: %llu is not a window\n", static_cast<unsigned long long>(lent_window_));
            return kExitInvalid;
        }
    } else if (const uint64_t existing = x11_.find_saver_window(); existing != 0) {
        x11_.bring_to_front(existing);
        return 0;
    }
    report_first_frame_ = std::getenv("MANDRA_REPORT_FIRST_FRAME") != nullptr;
    const bool report_presents = report_first_frame_;
    if (!create()) {
        destroy();
        return kExitInvalid;
    }
    start_display();

    // One look at the picture per refresh of the screen, against absolute due times.
    const uint64_t period_us = 1000000u / (refresh_rate_ != 0 ? refresh_rate_ : kDefaultRefreshRate);
    uint64_t next_present = MonotonicUs();
    while (!done_) {
        const uint64_t now = MonotonicUs();
        const int wait = next_present > now ? static_cast<int>((next_present - now + 999) / 1000) : 0;
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, wait) != 0) {
            handle(e);
            while (!done_ && SDL_PollEvent(&e) != 0) handle(e);
        }
        if (watched_window_ != 0 && x11_.window_destroyed(watched_window_)) break;
        if (done_) break;
        if (overlay_->check_due(NowTick()) && overlay_->check(NowTick())) {
            presenter_.set_boxes(&overlay_->pictures(), overlay_->version());
        }
        if (MonotonicUs() >= next_present) {
            const bool running = engine_.running();
            if (!running && video_mode_changed_) restore_modes();  // the run ended: the desktop's mode again
            if (running) {
                presenter_.present(engine_, false);
            } else if (engine_was_running_) {
                // The run ended by itself (blanked: its last picture is black): show how it left it.
                presenter_.present(engine_, true);
            }
            engine_was_running_ = running;
            next_present += period_us;
            if (next_present <= MonotonicUs()) next_present = MonotonicUs() + period_us;  // late: no catch-up
        }
        if (report_first_frame_ && presenter_.presented_frames() > 0) {
            // For timing the start: CLOCK_MONOTONIC milliseconds, comparable across processes.
            std::fprintf(stderr, "mandra: first frame presented at %llu ms\n",
                         static_cast<unsigned long long>(MonotonicMs()));
            report_first_frame_ = false;
        }
    }
    if (report_presents) {
        std::fprintf(stderr, "mandra: %u frames presented, %u drawn, at %llu ms\n", presenter_.presented_frames(),
                     engine_.raster_version(), static_cast<unsigned long long>(MonotonicMs()));
    }
    destroy();
    return exit_code_;
}

bool SaverWindow::create() {
    // Window creation: common start-up, shared block, display file, version values, counters.
    saver_key_existed_ = settings_.note_and_create_saver_key();
    const ProgramVersionValue version = ProgramVersion();
    std::string error;
    if (!OpenSharedFrame(block_, &error)) {
        std::fprintf(stderr, "mandra: %s\n", error.c_str());
        return false;
    }
    SpectrumFrame& f = *block_.frame;
    f.window_length.store(1);
    if (request_.mode == RunMode::FullScreen) {
        test_run_ = settings_.open_display_file(arguments_, &kept_active_);
    }
    settings_.write_version_values(version);
    f.saver_major.store(version.major);
    f.saver_minor.store(version.minor);
    AddTo(f.saver_windows, 1);
    AddTo(f.saver_clients, 1);
    f.request_screen_shot.store(0);
    f.request_screen_shot2.store(0);
    f.request_wallpaper.store(0);
    const bool mouse_disabled = settings_.disable_mouse();

    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");  // a close request is the window's to judge
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window surface behind the software renderer: plain shared-memory images, no GL.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "mandra: cannot start the video system: %s\n", SDL_GetError());
        return false;
    }
    sdl_started_ = true;
    int32_t root_width = 0, root_height = 0;
    x11_.window_size(x11_.root(), &root_width, &root_height);
    screen_ = VirtualScreen(root_width, root_height);
    if (preview()) {
        int32_t w = 0, h = 0;
        if (!x11_.window_size(lent_window_, &w, &h)) return false;
        if (request_.hosted) {
            // A screen locker's window (or the root) is drawn into as it is.
            watched_window_ = lent_window_;
            x11_.watch(lent_window_);
            window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(lent_window_)));
        } else {
            preview_child_ = x11_.create_preview_child(lent_window_, w, h);
            if (preview_child_ == 0) return false;
            watched_window_ = preview_child_;
            window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(preview_child_)));
        }
    } else {
        window_ = SDL_CreateWindow(kSaverWindowTitle, screen_.x, screen_.y, screen_.w, screen_.h,
                                   SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR |
                                       SDL_WINDOW_HIDDEN);
    }
    if (window_ == nullptr) {
        std::fprintf(stderr, "mandra: cannot create the saver window: %s\n", SDL_GetError());
        return false;
    }
    // Before the class is set: a renderer may create the X window anew.
    if (!presenter_.open(window_, preview())) {
        std::fprintf(stderr, "mandra: cannot draw into the saver window: %s\n", SDL_GetError());
        return false;
    }
    if (!preview()) {
        PrepareSaverWindow(window_, OneMonitor(screen_));
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        SDL_ShowCursor(SDL_DISABLE);
    }
    refresh_rate_ = RefreshRate(window_);
    const int pixel_bits = static_cast<int>(SDL_BITSPERPIXEL(SDL_GetWindowPixelFormat(window_)));
    if (pixel_bits > 0) depth_ = pixel_bits;
    captures_ = std::make_shared<CaptureService>(depth_);
    state_ = NewWindowState(NowTick(), mouse_disabled, preview());
    int mx = 0, my = 0;
    SDL_GetGlobalMouseState(&mx, &my);
    NoteMouseOrigin(state_, mx, my);
    return true;
}

// The overlay's area is the client rectangle; the first set-up (one window per process) counts a
// window that covers the whole virtual screen in the shared block.
void SaverWindow::set_up_overlay() {
    if (!overlay_set_up_ && request_.mode == RunMode::FullScreen) {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        if (x <= screen_.x && y <= screen_.y && x + w >= screen_.x + screen_.w && y + h >= screen_.y + screen_.h) {
            full_screen_counted_ = true;
            AddTo(block_.frame->full_screen_windows, 1);
        }
    }
    overlay_set_up_ = true;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    float vertical_dpi = 0;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetDisplayDPI(display, nullptr, nullptr, &vertical_dpi) != 0) vertical_dpi = 0;
    overlay_->set_up(Rect{0, 0, w, h}, depth_, static_cast<int32_t>(vertical_dpi));
    presenter_.set_boxes(&overlay_->pictures(), overlay_->version());
}

void SaverWindow::restore_modes() {
    RestoreModes(window_);
    video_mode_changed_ = false;
    state_.video_mode_changed = false;
}

// The first erase: video mode and overlay set-up, then the display.
void SaverWindow::start_display() {
    if (engine_.running() || block_.frame == nullptr) {
        presenter_.fill_black();
        return;
    }
    if (!preview() && ApplyChosenModes(window_, false)) {
        video_mode_changed_ = true;
        state_.video_mode_changed = true;
    }
    set_up_overlay();
    presenter_.fill_black();
    DisplayStart start;
    SDL_GetWindowSize(window_, &start.width, &start.height);
    start.frame = block_.frame;
    start.saver_key_existed = saver_key_existed_;
    start.refresh_rate = refresh_rate_;
    start.overlay = overlay_;
    start.captures = captures_;
    start.video_mode_changed = video_mode_changed_;
    start.reaches_screen_bottom = ReachesScreenBottom();
    engine_.start(start);
}

// The companion player's rule: the window's bottom edge is the screen's bottom. A preview in a
// pane does not reach it; the full-screen window, the root and a screen locker's window do.
bool SaverWindow::ReachesScreenBottom() {
    int32_t x = 0, y = 0, w = 0, h = 0;
    const uint64_t window = preview_child_ != 0 ? preview_child_ : lent_window_;
    if (window != 0) {
        if (!x11_.window_screen_rect(window, &x, &y, &w, &h)) return false;
    } else {
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
    }
    return y + h == screen_.y + screen_.h;
}

void SaverWindow::blank() {
    engine_.stop();
    engine_was_running_ = false;  // stopped here: the window stays black
    if (video_mode_changed_) restore_modes();
    if (request_.mode == RunMode::FullScreen) {
        SDL_SetWindowPosition(window_, screen_.x, screen_.y);
        SDL_SetWindowSize(window_, screen_.w, screen_.h);
    }
    presenter_.fill_black();
}

InputEvent WindowInput(const SDL_WindowEvent& w, bool* known) {
    InputEvent e;
    *known = true;
    switch (w.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST: e.kind = InputEvent::FocusLost; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: e.kind = InputEvent::FocusGained; break;
        case SDL_WINDOWEVENT_CLOSE: e.kind = InputEvent::CloseRequest; break;
        default: *known = false; break;
    }
    return e;
}

void SaverWindow::handle(const SDL_Event& ev) {
    // The window procedure runs under a fault handler: a fault is recorded and ends the loop.
    try {
        InputEvent input;
        bool known = true;
        switch (ev.type) {
            case SDL_QUIT:  // a termination signal: end like a destroyed window
                done_ = true;
                return;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                input = KeyEventFromSdl(ev.key.keysym.sym, ev.key.keysym.mod, ev.type == SDL_KEYDOWN);
                break;
            case SDL_MOUSEMOTION: {
                int wx = 0, wy = 0;
                SDL_GetWindowPosition(window_, &wx, &wy);
                input.kind = InputEvent::MouseMove;
                input.x = wx + ev.motion.x;
                input.y = wy + ev.motion.y;
                engine_.pointer_moved(input.x, input.y);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                known = ev.button.button == SDL_BUTTON_LEFT || ev.button.button == SDL_BUTTON_MIDDLE ||
                        ev.button.button == SDL_BUTTON_RIGHT;
                input.kind = InputEvent::MouseButton;
                break;
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    // Later erases show the picture again, or black while the display is blank.
                    if (engine_.running()) {
                        presenter_.present(engine_, true);
                    } else {
                        presenter_.fill_black();
                    }
                    return;
                }
                input = WindowInput(ev.window, &known);
                break;
            default:
                known = false;
                break;
        }
        if (!known) return;
        apply(HandleInput(state_, input, NowTick(), engine_.running()));
    } catch (...) {
        settings_.record_fault("ScreenSaverProc");
        exit_code_ = kExitWindowFault;
        done_ = true;
    }
}

void SaverWindow::apply(const Decision& d) {
    if (d.beep_first) beeper_.beep();
    for (int32_t i = 0; i < d.command_count; ++i) apply(d.commands[i]);
    if (d.beep) beeper_.beep();
    if (d.end_saver) done_ = true;
}

void SaverWindow::apply(const HostCommand& c) {
    SpectrumFrame& f = *block_.frame;
    switch (c.action) {
        case HostAction::LeftRightKeys: AddTo(f.left_right_keys, c.value); return;
        case HostAction::UpDownKeys: AddTo(f.up_down_keys, c.value); return;
        case HostAction::DigitKey: f.last_digit_key.store(static_cast<uint16_t>(c.value)); return;
        case HostAction::Capture: f.request_capture.store(1); return;
        case HostAction::Reinitialize: f.request_reinit.store(1); return;
        case HostAction::WindowLength:
            f.window_length.store(static_cast<uint32_t>(
                NextWindowLength(static_cast<int32_t>(f.window_length.load()), c.value)));
            return;
        case HostAction::CustomPaletteCapture:
            engine_.request(c.action, c.value);
            f.request_capture.store(1);
            return;
        case HostAction::Blank: blank(); return;
        case HostAction::Restart: start_display(); return;
        case HostAction::ToggleFrameRate: overlay_->toggle_frame_rate(); break;
        case HostAction::ToggleTrackInfo: overlay_->toggle_track_info(); break;
        case HostAction::ToggleTitle: overlay_->toggle_title(); break;
        default: break;
    }
    engine_.request(c.action, c.value);
}

// Window destruction: the test run's clean-up, the shared block's counters, the engine's end.
void SaverWindow::destroy() {
    engine_.stop();
    if (video_mode_changed_) restore_modes();
    if (block_.frame != nullptr) {
        if (test_run_) settings_.end_test_run(kept_active_);
        SpectrumFrame& f = *block_.frame;
        AddTo(f.saver_windows, -1);
        AddTo(f.saver_clients, -1);
        f.palette_uses_sound.store(0);
        f.modules_use_sound.store(0);
        if (full_screen_counted_) AddTo(f.full_screen_windows, -1);
        CloseSharedFrame(block_);
    }
    if (window_ != nullptr) {
        if (!preview()) SDL_HideWindow(window_);
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (preview_child_ != 0) {
        x11_.destroy_window(preview_child_);
        preview_child_ = 0;
    }
    if (sdl_started_) SDL_Quit();
    sdl_started_ = false;
}

}  // namespace

int RunSaverWindow(const StartRequest& request, const std::vector<std::string>& arguments, SaverEngine& engine,
                   SaverSettings& settings) {
    InstallTolerantX11ErrorHandler();
    SaverWindow window(request, arguments, engine, settings);
    return window.run();
}

}  // namespace mandra
