// The saver window's decisions as a pure function of its state, one input event and the time:
// which input wakes the saver, which input is a hot key, and what each hot key asks for.
// The SDL window (host/saver_window.cpp) turns its events into InputEvent and carries out the
// returned commands; nothing here touches a window, a thread or the shared block.
#pragma once
#include <array>
#include <cstdint>

#include "platform/clock.h"

namespace mandra {

enum class HostKey : uint8_t {
    Other,  // every key that is not a hot key (F10 and the numeric-pad digits among them)
    Tab,
    LeftShift,
    RightShift,
    Escape,
    Left,
    Right,
    Up,
    Down,
    Delete,
    Digit,  // 0..9 of the main keyboard; the digit is in InputEvent::digit
    I,
    S,
    T,
    W,
    KeypadPlus,
    KeypadMinus,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F11, F12,
};

struct InputEvent {
    enum Kind : uint8_t {
        KeyDown,
        KeyUp,
        SystemKey,     // a key pressed with Alt held
        MouseMove,     // x, y: pointer position on the screen
        MouseButton,   // left, middle or right press
        CloseRequest,  // the window manager or another program asks the window to close
        FocusLost,
        FocusGained,
        Power,
    };
    Kind kind = KeyDown;
    HostKey key = HostKey::Other;
    int32_t digit = 0;
    int32_t x = 0, y = 0;
};

// What the window procedure keeps between events.
struct WindowState {
    Tick creation_tick = 0;
    bool wake_request = false;
    bool mouse_disabled = false;  // the "DisableMouse" option at creation; F9 toggles it
    int32_t mouse_filter_count = 0;
    Tick mouse_filter_start = 0;
    bool render_paused = false;
    bool palette_paused = false;
    bool video_mode_changed = false;  // the video mode was switched for this run
    // Preview (and a window lent by a screen locker): no input closes it, a close request does.
    bool preview = false;
    bool origin_known = false;  // pointer position noted at creation
    int32_t origin_x = 0, origin_y = 0;
    // Where the pointer was last seen: a move report that leaves it there (the window system
    // reports one when a window appears under the pointer) is no input.
    int32_t last_x = 0, last_y = 0;
};

WindowState NewWindowState(Tick now, bool mouse_disabled, bool preview);
void NoteMouseOrigin(WindowState& s, int32_t x, int32_t y);

// Requests for the engine, the overlay and the shared block. value is given where noted.
enum class HostAction : uint8_t {
    ToggleRandom,         // Tab: the Random type's active flag
    ForceExtreme,         // value 0, 1 (range maximum) or 2 (range minimum)
    ToggleFrameRate,      // Esc
    LeftRightKeys,        // value -1 or +1
    UpDownKeys,           // value -1 or +1
    Blank,                // Delete while the display runs: stop it and leave the window black
    Restart,              // Delete while blank: start the display again
    DigitKey,             // value 0..9
    ToggleTrackInfo,      // I
    ScreenShot,           // value 1 while S is held, 0 when released
    ToggleTitle,          // T
    Wallpaper,            // W
    Throttle,             // value -1 or +1; see NextThrottle
    Capture,              // F1
    Reinitialize,         // F2
    CustomPaletteCapture, // F3: effects to "Custom", live colours, capture
    PaletteChangeNow,     // F4
    SetPalettePaused,     // value 0 or 1
    SetRenderPaused,      // value 0 or 1
    NegateDirection,      // F8
    WindowLength,         // value -1 or +1; see NextWindowLength
};

struct HostCommand {
    HostAction action;
    int32_t value;
};

struct Decision {
    std::array<HostCommand, 2> commands{};
    int32_t command_count = 0;
    bool beep = false;       // five short tones after the commands
    bool beep_first = false; // Delete beeps before its action
    bool end_saver = false;  // stop the display and destroy the window

    void add(HostAction a, int32_t value = 0) {
        if (command_count < static_cast<int32_t>(commands.size())) commands[command_count++] = {a, value};
    }
};

// render_running: whether the render thread runs (Delete decides by it).
Decision HandleInput(WindowState& s, const InputEvent& e, Tick now, bool render_running);

// The numeric-pad keys move the throttle by one, never below 0.
int32_t NextThrottle(int32_t throttle, int32_t delta);
// F11 and F12 move the analysis window length by one within 1..20.
int32_t NextWindowLength(int32_t length, int32_t delta);

// The distance rule of the saver library: more than 4 pixels, horizontal plus vertical.
constexpr int32_t kMouseWakeDistance = 4;

}  // namespace mandra
