/*
 * Decides what an input event means for the saver window, without touching the window itself.
 * HandleInput sorts the events, updates the WindowState that the caller keeps between calls, and
 * returns a Decision listing actions for the caller to carry out in order. Input with no command
 * of its own sets the wake request, which later lets a close request through. Mouse moves first
 * pass a filter against reports that no hand caused.
 */
#include "host/window_logic.h"

#include <cstdlib>

namespace mandra {

namespace {

constexpr uint32_t kFilterWindowMs = 2000;
constexpr uint32_t kFilterSettleMs = 8000;
constexpr int32_t kMovesWhileSettling = 32;
constexpr int32_t kMovesAfterSettling = 4;

// What the saver library does with input the window procedure passes on: the full-screen window
// closes (the close request then finds the wake request set); a preview never closes on input.
void PassInputOn(const WindowState& s, Decision& d) {
    if (!s.preview) d.end_saver = true;
}

void Wake(WindowState& s, Decision& d) {
    // Set in a preview too, and no function here clears it again, so each later close request is
    // accepted.
    s.wake_request = true;
    PassInputOn(s, d);
}

// Moves passed on close the window only beyond the distance from the creation position.
void WakeByMove(WindowState& s, const InputEvent& e, Decision& d) {
    // Set before the distance is checked, so even a small move lets a later close request end the
    // saver.
    s.wake_request = true;
    // Without a known origin, the first move supplies it and cannot close the window.
    if (!s.origin_known) {
        NoteMouseOrigin(s, e.x, e.y);
        return;
    }
    // Measured from the origin and not from the last position, so a slow drift adds up. From (100,
    // 100) to (103, 98) is 3 + 2 = 5. A distance equal to the limit does not close.
    const int32_t distance = std::abs(e.x - s.origin_x) + std::abs(e.y - s.origin_y);
    if (distance > kMouseWakeDistance) PassInputOn(s, d);
}

void HandleMouseMove(WindowState& s, const InputEvent& e, Tick now, Decision& d) {
    // Tested first, so moves made while the mouse is off leave no trace in the state.
    if (s.mouse_disabled) return;
    if (!s.video_mode_changed) {
        // A report that leaves the pointer where it was is no input (one comes when the window
        // appears under the pointer); it must not arm the wake request.
        if (s.origin_known && e.x == s.last_x && e.y == s.last_y) return;
        // With no origin yet, NoteMouseOrigin sets the last position as well, by way of
        // WakeByMove.
        if (s.origin_known) {
            s.last_x = e.x;
            s.last_y = e.y;
        }
        WakeByMove(s, e, d);
        return;
    }
    // A change of video mode makes the system report moves nobody made.
    if (now - s.mouse_filter_start >= kFilterWindowMs) {
        s.mouse_filter_start = now;
        s.mouse_filter_count = 0;
        return;
    }
    const uint32_t since_creation = now - s.creation_tick;
    int32_t threshold;
    if (since_creation < kFilterSettleMs) {
        threshold = kMovesWhileSettling;
    } else if (since_creation > kFilterSettleMs) {
        threshold = kMovesAfterSettling;
    } else {
        // At exactly 8000 ms neither threshold applies, and the move is dropped uncounted.
        return;
    }
    const int32_t before = s.mouse_filter_count++;
    // The count before this move must exceed the threshold. With 4, counts 0 to 4 are swallowed
    // and the sixth counted move of the period is the first to pass; with 32 it is the 34th.
    if (before > threshold) WakeByMove(s, e, d);
}

void HandleKeyDown(WindowState& s, const InputEvent& e, bool render_running, Decision& d) {
    // A case that returns has used the key up; one that breaks falls through to Wake below. Escape
    // is a command here and does not end the saver.
    switch (e.key) {
        case HostKey::Tab: d.add(HostAction::ToggleRandom); return;
        // The shift keys send 2 or 1 while down; HandleInput sends 0 on release.
        case HostKey::LeftShift: d.add(HostAction::ForceExtreme, 2); return;
        case HostKey::RightShift: d.add(HostAction::ForceExtreme, 1); return;
        case HostKey::Escape: d.add(HostAction::ToggleFrameRate); d.beep = true; return;
        case HostKey::Left: d.add(HostAction::LeftRightKeys, -1); return;
        case HostKey::Right: d.add(HostAction::LeftRightKeys, 1); return;
        case HostKey::Up: d.add(HostAction::UpDownKeys, 1); return;
        case HostKey::Down: d.add(HostAction::UpDownKeys, -1); return;
        case HostKey::Delete:
            d.beep_first = true;
            // The same key blanks a running render and restarts a stopped one, so render_running
            // must be current.
            d.add(render_running ? HostAction::Blank : HostAction::Restart);
            return;
        case HostKey::Digit:
            // A digit outside 0 to 9 is treated like an unknown key and wakes.
            if (e.digit < 0 || e.digit > 9) break;
            d.add(HostAction::DigitKey, e.digit);
            return;
        case HostKey::I: d.add(HostAction::ToggleTrackInfo); d.beep = true; return;
        case HostKey::S: d.add(HostAction::ScreenShot, 1); return;
        case HostKey::T: d.add(HostAction::ToggleTitle); d.beep = true; return;
        case HostKey::W: d.add(HostAction::Wallpaper); return;
        case HostKey::KeypadPlus: d.add(HostAction::Throttle, 1); return;
        case HostKey::KeypadMinus: d.add(HostAction::Throttle, -1); return;
        case HostKey::F1: d.add(HostAction::Capture); d.beep = true; return;
        case HostKey::F2: d.add(HostAction::Reinitialize); d.beep = true; return;
        case HostKey::F3: d.add(HostAction::CustomPaletteCapture); d.beep = true; return;
        case HostKey::F4: d.add(HostAction::PaletteChangeNow); d.beep = true; return;
        case HostKey::F5:
            // Palette first, then render; each mark flips on its own.
            s.palette_paused = !s.palette_paused;
            s.render_paused = !s.render_paused;
            d.add(HostAction::SetPalettePaused, s.palette_paused ? 1 : 0);
            d.add(HostAction::SetRenderPaused, s.render_paused ? 1 : 0);
            d.beep = true;
            return;
        case HostKey::F6:
            s.render_paused = !s.render_paused;
            d.add(HostAction::SetRenderPaused, s.render_paused ? 1 : 0);
            d.beep = true;
            return;
        case HostKey::F7:
            s.palette_paused = !s.palette_paused;
            d.add(HostAction::SetPalettePaused, s.palette_paused ? 1 : 0);
            d.beep = true;
            return;
        case HostKey::F8: d.add(HostAction::NegateDirection); d.beep = true; return;
        // No action is sent: HandleMouseMove reads the mark itself. Mouse buttons still wake.
        case HostKey::F9: s.mouse_disabled = !s.mouse_disabled; d.beep = true; return;
        case HostKey::F11: d.add(HostAction::WindowLength, -1); d.beep = true; return;
        case HostKey::F12: d.add(HostAction::WindowLength, 1); d.beep = true; return;
        case HostKey::Other: break;
    }
    Wake(s, d);
}

}  // namespace

WindowState NewWindowState(Tick now, bool mouse_disabled, bool preview) {
    WindowState s;
    // The settling time of the mouse filter counts from this tick.
    s.creation_tick = now;
    s.mouse_disabled = mouse_disabled;
    s.preview = preview;
    return s;
}

// Setting the last position too makes a following report at the same spot count as no movement.
void NoteMouseOrigin(WindowState& s, int32_t x, int32_t y) {
    s.origin_known = true;
    s.origin_x = x;
    s.origin_y = y;
    s.last_x = x;
    s.last_y = y;
}

Decision HandleInput(WindowState& s, const InputEvent& e, Tick now, bool render_running) {
    Decision d;
    switch (e.kind) {
        case InputEvent::KeyDown: HandleKeyDown(s, e, render_running, d); break;
        case InputEvent::KeyUp:
            // A release never wakes the saver; it ends what the press began. Letting go of one
            // shift key sends 0 even if the other is still down.
            if (e.key == HostKey::LeftShift || e.key == HostKey::RightShift) d.add(HostAction::ForceExtreme, 0);
            if (e.key == HostKey::S) d.add(HostAction::ScreenShot, 0);
            break;
        case InputEvent::SystemKey:
        case InputEvent::MouseButton: Wake(s, d); break;
        case InputEvent::MouseMove: HandleMouseMove(s, e, now, d); break;
        case InputEvent::CloseRequest:
            // Only real input may end the full-screen saver; the password check of the NT family
            // always allows it.
            if (s.preview || s.wake_request) d.end_saver = true;
            break;
        case InputEvent::FocusLost:    // losing the focus does not end the saver
        case InputEvent::FocusGained:
        case InputEvent::Power: break;
    }
    return d;
}

int32_t NextThrottle(int32_t throttle, int32_t delta) {
    // Added in 64 bits, so a step up from INT32_MAX stays there instead of overflowing; a step
    // down from 0 stays at 0.
    const int64_t next = static_cast<int64_t>(throttle) + delta;
    if (next < 0) return 0;
    return next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
}

int32_t NextWindowLength(int32_t length, int32_t delta) {
    // Keeps the length from 1 to 20, also when it starts outside: 50 with a step of -1 gives 20.
    const int64_t next = static_cast<int64_t>(length) + delta;
    if (next < 1) return 1;
    if (next > 20) return 20;
    return static_cast<int32_t>(next);
}

}  // namespace mandra
