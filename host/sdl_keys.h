// SDL's key codes as the window procedure's keys: hot keys by their key code (so by the keyboard
// layout, as the original's virtual keys), Alt combinations and F10 as system keys.
#pragma once
#include <cstdint>

#include "host/window_logic.h"

namespace mandra {

InputEvent KeyEventFromSdl(int32_t sdl_keycode, uint16_t sdl_modifiers, bool pressed);

}  // namespace mandra
