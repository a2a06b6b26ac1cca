// The interactive preview's dealings with its child saver's X window, kept apart from the Qt
// code (Xlib's macros clash with it): finding it, letting the pointer through it to the preview
// window, and handing it key presses.
#pragma once
#include <cstdint>

namespace mandra {

// The saver's window (of the saver's class) among the children of parent; 0 when there is none yet.
uint64_t FindChildSaverWindow(uint64_t parent);
// Gives the window an empty input shape, so that pointer input reaches the window below it (the
// X way of disabling a window for input). False when the server has no shape extension.
bool DisableWindowInput(uint64_t window);
// A key press or release with the X key code and modifier state, sent to the window.
void SendKeyToWindow(uint64_t window, uint32_t keycode, uint32_t state, bool press);
// The X key code of Esc on this server, 0 when unknown.
uint32_t EscapeKeycode();

}  // namespace mandra
