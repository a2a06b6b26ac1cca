/*
 * Turns one SDL key press or release into an InputEvent. System keys are sorted out first and
 * leave without a key value, then come the digits, then a table of named keys. Whatever is left
 * becomes HostKey::Other, so every key still yields an event.
 */
#include "host/sdl_keys.h"

#include <SDL.h>

namespace mandra {

InputEvent KeyEventFromSdl(int32_t key, uint16_t modifiers, bool pressed) {
    InputEvent e;
    e.kind = pressed ? InputEvent::KeyDown : InputEvent::KeyUp;
    // The Alt keys themselves are tested too, so pressing one counts as Alt even if the modifier
    // mask lacks it.
    const bool alt = (modifiers & KMOD_ALT) != 0 || key == SDLK_LALT || key == SDLK_RALT;
    // Presses only: a release with Alt held stays an ordinary KeyUp, and the release of F10 ends
    // as Other.
    if (pressed && (alt || key == SDLK_F10)) {
        e.kind = InputEvent::SystemKey;
        return e;
    }
    // SDL gives these keys their ASCII codes, so '7' yields 55 - 48 = 7. Keypad digits have other
    // codes and end as Other.
    if (key >= SDLK_0 && key <= SDLK_9) {
        e.key = HostKey::Digit;
        e.digit = key - SDLK_0;
        return e;
    }
    switch (key) {
        case SDLK_TAB: e.key = HostKey::Tab; break;
        case SDLK_LSHIFT: e.key = HostKey::LeftShift; break;
        case SDLK_RSHIFT: e.key = HostKey::RightShift; break;
        case SDLK_ESCAPE: e.key = HostKey::Escape; break;
        case SDLK_LEFT: e.key = HostKey::Left; break;
        case SDLK_RIGHT: e.key = HostKey::Right; break;
        case SDLK_UP: e.key = HostKey::Up; break;
        case SDLK_DOWN: e.key = HostKey::Down; break;
        case SDLK_DELETE: e.key = HostKey::Delete; break;
        case SDLK_i: e.key = HostKey::I; break;
        case SDLK_s: e.key = HostKey::S; break;
        case SDLK_t: e.key = HostKey::T; break;
        case SDLK_w: e.key = HostKey::W; break;
        case SDLK_KP_PLUS: e.key = HostKey::KeypadPlus; break;
        case SDLK_KP_MINUS: e.key = HostKey::KeypadMinus; break;
        case SDLK_F1: e.key = HostKey::F1; break;
        case SDLK_F2: e.key = HostKey::F2; break;
        case SDLK_F3: e.key = HostKey::F3; break;
        case SDLK_F4: e.key = HostKey::F4; break;
        case SDLK_F5: e.key = HostKey::F5; break;
        case SDLK_F6: e.key = HostKey::F6; break;
        case SDLK_F7: e.key = HostKey::F7; break;
        case SDLK_F8: e.key = HostKey::F8; break;
        case SDLK_F9: e.key = HostKey::F9; break;
        case SDLK_F11: e.key = HostKey::F11; break;
        case SDLK_F12: e.key = HostKey::F12; break;
        default: e.key = HostKey::Other; break;
    }
    return e;
}

}  // namespace mandra
