/*
 * Checks how SDL key codes become the saver's input events and what the beep's samples contain.
 * The key tests pass a key, its modifiers and a pressed flag to KeyEventFromSdl and compare the
 * kind, key and digit that come back. The beep test asks for samples at three rates and looks at
 * their count, sign changes and peak. The tests share no state, so their order does not matter.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "host/beep.h"
#include "host/sdl_keys.h"

namespace mandra {
namespace {

// For a SystemKey row only the kind is compared, so its key and digit are fillers.
struct KeyCase {
    int32_t sdl_key;
    uint16_t modifiers;
    InputEvent::Kind kind;
    HostKey key;
    int32_t digit;
};

TEST(SdlKeys, PressesAsTheWindowProcedureSeesThem) {
    const KeyCase cases[] = {
        {SDLK_TAB, 0, InputEvent::KeyDown, HostKey::Tab, 0},
        {SDLK_LSHIFT, KMOD_LSHIFT, InputEvent::KeyDown, HostKey::LeftShift, 0},
        {SDLK_RSHIFT, KMOD_RSHIFT, InputEvent::KeyDown, HostKey::RightShift, 0},
        {SDLK_ESCAPE, 0, InputEvent::KeyDown, HostKey::Escape, 0},
        {SDLK_DELETE, 0, InputEvent::KeyDown, HostKey::Delete, 0},
        {SDLK_0, 0, InputEvent::KeyDown, HostKey::Digit, 0},
        {SDLK_9, 0, InputEvent::KeyDown, HostKey::Digit, 9},
        {SDLK_KP_9, 0, InputEvent::KeyDown, HostKey::Other, 0},  // numeric-pad digits are no hot keys
        {SDLK_KP_PLUS, 0, InputEvent::KeyDown, HostKey::KeypadPlus, 0},
        {SDLK_KP_MINUS, 0, InputEvent::KeyDown, HostKey::KeypadMinus, 0},
        {SDLK_MINUS, 0, InputEvent::KeyDown, HostKey::Other, 0},
        {SDLK_s, KMOD_LSHIFT, InputEvent::KeyDown, HostKey::S, 0},
        {SDLK_i, KMOD_CAPS, InputEvent::KeyDown, HostKey::I, 0},
        {SDLK_F9, 0, InputEvent::KeyDown, HostKey::F9, 0},
        {SDLK_F12, 0, InputEvent::KeyDown, HostKey::F12, 0},
        {SDLK_F10, 0, InputEvent::SystemKey, HostKey::Other, 0},
        {SDLK_LALT, KMOD_LALT, InputEvent::SystemKey, HostKey::Other, 0},
        {SDLK_F2, KMOD_LALT, InputEvent::SystemKey, HostKey::Other, 0},  // Alt+F2 is a system key
        {SDLK_a, 0, InputEvent::KeyDown, HostKey::Other, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.sdl_key));
        const InputEvent e = KeyEventFromSdl(c.sdl_key, c.modifiers, true);
        EXPECT_EQ(e.kind, c.kind);
        if (c.kind != InputEvent::SystemKey) {
            EXPECT_EQ(e.key, c.key);
            EXPECT_EQ(e.digit, c.digit);
        }
    }
}

// A release is KeyUp even with Alt held, where a press would be a SystemKey.
TEST(SdlKeys, ReleasesStayReleases) {
    EXPECT_EQ(KeyEventFromSdl(SDLK_LSHIFT, 0, false).kind, InputEvent::KeyUp);
    EXPECT_EQ(KeyEventFromSdl(SDLK_LSHIFT, 0, false).key, HostKey::LeftShift);
    EXPECT_EQ(KeyEventFromSdl(SDLK_s, KMOD_ALT, false).kind, InputEvent::KeyUp);
}

TEST(Beep, FiveTonesOfOneMillisecond) {
    const std::vector<float> s = BeepSamples(48000);
    ASSERT_EQ(s.size(), 5u * 48u);
    // Zero crossings per tone tell the frequency: 1000 Hz over 1 ms is one period.
    for (int tone = 0; tone < 5; ++tone) {
        int crossings = 0;
        // Starting at the tone's second sample keeps s[i - 1] inside the same tone, so a jump
        // between tones is not counted.
        for (int i = tone * 48 + 1; i < (tone + 1) * 48; ++i) {
            if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
        }
        const double hz = 1000.0 + 200.0 * tone;
        // A period has two sign changes: tone 4 at 1800 Hz gives 3.6, and the tolerance of 1
        // covers the cut-off ends.
        EXPECT_NEAR(crossings, 2.0 * hz / 1000.0, 1.0) << tone;
    }
    for (float v : s) EXPECT_LE(std::fabs(v), 1.0f);
    EXPECT_TRUE(BeepSamples(0).empty());
    EXPECT_EQ(BeepSamples(500).size(), 5u);  // at least one sample a tone
}

}  // namespace
}  // namespace mandra
