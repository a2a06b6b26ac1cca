/*
 * Checks the rules that turn window input into engine commands, beeps and the end of the saver,
 * without a window, an engine or a clock. A test builds a WindowState, passes events with made-up
 * times to HandleInput and looks at the returned Decision and at what changed in the state. The
 * state carries the pause marks, the wake request, the pointer position and the mouse filter from
 * one call to the next, so the order of calls is part of what is tested. The last tests cover the
 * limits on throttle and window length, which need no state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/window_logic.h"

namespace mandra {
namespace {

// The digit matters only together with HostKey::Digit; other keys leave it at 0.
InputEvent Key(HostKey k, int32_t digit = 0) {
    InputEvent e;
    e.kind = InputEvent::KeyDown;
    e.key = k;
    e.digit = digit;
    return e;
}
InputEvent Release(HostKey k) {
    InputEvent e = Key(k);
    e.kind = InputEvent::KeyUp;
    return e;
}
InputEvent Move(int32_t x, int32_t y) {
    InputEvent e;
    e.kind = InputEvent::MouseMove;
    e.x = x;
    e.y = y;
    return e;
}
InputEvent Of(InputEvent::Kind kind) {
    InputEvent e;
    e.kind = kind;
    return e;
}

// Event times are written as offsets from this moment, because the mouse filter depends on how
// long ago the window was created.
constexpr Tick kCreated = 100000;

// The usual starting point: mouse enabled, not a preview, pointer at (500, 400). The move tests
// measure their distances from that position.
WindowState FullScreen() {
    WindowState s = NewWindowState(kCreated, false, false);
    NoteMouseOrigin(s, 500, 400);
    return s;
}

struct HotKeyCase {
    HostKey key;
    int32_t digit;
    std::vector<HostCommand> commands;
    bool beep;
};

// Compares the value as well as the action, so a pause command with the right action but the wrong
// 0 or 1 does not match.
bool operator==(const HostCommand& a, const HostCommand& b) { return a.action == b.action && a.value == b.value; }

TEST(HotKeys, EveryKeyOfTheTable) {
    using A = HostAction;
    // Each row starts from a fresh state with nothing paused, which is why the pause keys F5, F6
    // and F7 give the value 1 here. F9 has an empty list: it beeps and changes only the window's
    // own handling of the mouse.
    const HotKeyCase cases[] = {
        {HostKey::Tab, 0, {{A::ToggleRandom, 0}}, false},
        {HostKey::LeftShift, 0, {{A::ForceExtreme, 2}}, false},
        {HostKey::RightShift, 0, {{A::ForceExtreme, 1}}, false},
        {HostKey::Escape, 0, {{A::ToggleFrameRate, 0}}, true},
        {HostKey::Left, 0, {{A::LeftRightKeys, -1}}, false},
        {HostKey::Right, 0, {{A::LeftRightKeys, 1}}, false},
        {HostKey::Up, 0, {{A::UpDownKeys, 1}}, false},
        {HostKey::Down, 0, {{A::UpDownKeys, -1}}, false},
        {HostKey::Digit, 0, {{A::DigitKey, 0}}, false},
        {HostKey::Digit, 7, {{A::DigitKey, 7}}, false},
        {HostKey::I, 0, {{A::ToggleTrackInfo, 0}}, true},
        {HostKey::S, 0, {{A::ScreenShot, 1}}, false},
        {HostKey::T, 0, {{A::ToggleTitle, 0}}, true},
        {HostKey::W, 0, {{A::Wallpaper, 0}}, false},
        {HostKey::KeypadPlus, 0, {{A::Throttle, 1}}, false},
        {HostKey::KeypadMinus, 0, {{A::Throttle, -1}}, false},
        {HostKey::F1, 0, {{A::Capture, 0}}, true},
        {HostKey::F2, 0, {{A::Reinitialize, 0}}, true},
        {HostKey::F3, 0, {{A::CustomPaletteCapture, 0}}, true},
        {HostKey::F4, 0, {{A::PaletteChangeNow, 0}}, true},
        {HostKey::F5, 0, {{A::SetPalettePaused, 1}, {A::SetRenderPaused, 1}}, true},
        {HostKey::F6, 0, {{A::SetRenderPaused, 1}}, true},
        {HostKey::F7, 0, {{A::SetPalettePaused, 1}}, true},
        {HostKey::F8, 0, {{A::NegateDirection, 0}}, true},
        {HostKey::F9, 0, {}, true},
        {HostKey::F11, 0, {{A::WindowLength, -1}}, true},
        {HostKey::F12, 0, {{A::WindowLength, 1}}, true},
    };
    for (const HotKeyCase& c : cases) {
        // Names the failing row by the number of its key; the two digit rows share one number.
        SCOPED_TRACE(static_cast<int>(c.key));
        WindowState s = FullScreen();
        const Decision d = HandleInput(s, Key(c.key, c.digit), kCreated + 10, true);
        EXPECT_FALSE(d.end_saver);
        EXPECT_FALSE(s.wake_request);
        EXPECT_EQ(d.beep, c.beep);
        EXPECT_FALSE(d.beep_first);
        // The count must match before the loop, which indexes the returned commands by the length
        // of the expected list.
        ASSERT_EQ(d.command_count, static_cast<int32_t>(c.commands.size()));
        for (size_t i = 0; i < c.commands.size(); ++i) EXPECT_TRUE(d.commands[i] == c.commands[i]) << i;
    }
}

// A key without a function, a mouse button and a system key each set the wake request and end the
// saver at once, with no command and no beep.
TEST(HotKeys, OtherKeysAndInputWakeAndEnd) {
    const InputEvent wakers[] = {Key(HostKey::Other), Of(InputEvent::MouseButton), Of(InputEvent::SystemKey)};
    for (const InputEvent& e : wakers) {
        WindowState s = FullScreen();
        const Decision d = HandleInput(s, e, kCreated + 10, true);
        EXPECT_TRUE(s.wake_request);
        EXPECT_TRUE(d.end_saver);
        EXPECT_EQ(d.command_count, 0);
        EXPECT_FALSE(d.beep);
    }
    // A digit outside 0..9 is not a digit key.
    WindowState s = FullScreen();
    EXPECT_TRUE(HandleInput(s, Key(HostKey::Digit, 11), kCreated, true).end_saver);
}

// A preview ignores the input that ends a full-screen saver, even a move of 300 pixels each way. A
// close request ends it straight away, whereas a full-screen window needs real input first.
TEST(HotKeys, NothingEndsAPreview) {
    WindowState s = NewWindowState(kCreated, false, true);
    NoteMouseOrigin(s, 0, 0);
    for (const InputEvent& e : {Key(HostKey::Other), Of(InputEvent::MouseButton), Move(300, 300)}) {
        EXPECT_FALSE(HandleInput(s, e, kCreated + 10, true).end_saver);
    }
    EXPECT_TRUE(HandleInput(s, Of(InputEvent::CloseRequest), kCreated + 10, true).end_saver);
}

// Releasing either Shift takes back the forced extreme, and releasing S sends ScreenShot with 0
// after the 1 of the press. Other releases do nothing, so letting go of a key such as Escape
// neither repeats its action nor ends the saver.
TEST(HotKeys, ReleasesOfShiftAndS) {
    WindowState s = FullScreen();
    for (HostKey k : {HostKey::LeftShift, HostKey::RightShift}) {
        const Decision d = HandleInput(s, Release(k), kCreated, true);
        ASSERT_EQ(d.command_count, 1);
        EXPECT_TRUE(d.commands[0] == (HostCommand{HostAction::ForceExtreme, 0}));
    }
    Decision d = HandleInput(s, Release(HostKey::S), kCreated, true);
    ASSERT_EQ(d.command_count, 1);
    EXPECT_TRUE(d.commands[0] == (HostCommand{HostAction::ScreenShot, 0}));
    for (HostKey k : {HostKey::Other, HostKey::Escape, HostKey::F6}) {
        d = HandleInput(s, Release(k), kCreated, true);
        EXPECT_EQ(d.command_count, 0);
        EXPECT_FALSE(d.end_saver);
        EXPECT_FALSE(d.beep);
    }
    EXPECT_FALSE(s.wake_request);
}

TEST(HotKeys, DeleteTogglesBetweenBlankAndRunning) {
    WindowState s = FullScreen();
    // The last argument tells whether the display is running: true makes Delete blank it, false
    // makes Delete restart it. The beep is asked for through beep_first here, not through the
    // ordinary beep flag.
    Decision d = HandleInput(s, Key(HostKey::Delete), kCreated, true);
    EXPECT_TRUE(d.beep_first);
    EXPECT_FALSE(d.beep);
    ASSERT_EQ(d.command_count, 1);
    EXPECT_EQ(d.commands[0].action, HostAction::Blank);
    d = HandleInput(s, Key(HostKey::Delete), kCreated, false);
    ASSERT_EQ(d.command_count, 1);
    EXPECT_EQ(d.commands[0].action, HostAction::Restart);
    EXPECT_FALSE(s.wake_request);
}

// F5 flips two separate marks and does not set both to the same value. After F6 has paused
// rendering, F5 pauses the palette and resumes rendering; F7 then flips the palette back.
TEST(HotKeys, PauseMarksFlipPerThread) {
    WindowState s = FullScreen();
    HandleInput(s, Key(HostKey::F6), kCreated, true);  // render suspended
    const Decision d = HandleInput(s, Key(HostKey::F5), kCreated, true);
    // F5 acts on the palette first; afterwards the render thread runs and the palette is suspended.
    ASSERT_EQ(d.command_count, 2);
    EXPECT_TRUE(d.commands[0] == (HostCommand{HostAction::SetPalettePaused, 1}));
    EXPECT_TRUE(d.commands[1] == (HostCommand{HostAction::SetRenderPaused, 0}));
    EXPECT_FALSE(s.render_paused);
    EXPECT_TRUE(s.palette_paused);
    HandleInput(s, Key(HostKey::F7), kCreated, true);
    EXPECT_FALSE(s.palette_paused);
}

// A full-screen window ignores a close request until the wake request is set. F2 leaves it unset,
// while a move of one pixel sets it although that is too short to end the saver by itself.
TEST(CloseRequest, EndsOnlyAfterRealInput) {
    WindowState s = FullScreen();
    EXPECT_FALSE(HandleInput(s, Of(InputEvent::CloseRequest), kCreated + 5, true).end_saver);
    HandleInput(s, Key(HostKey::F2), kCreated + 6, true);  // a hot key is no real input
    EXPECT_FALSE(HandleInput(s, Of(InputEvent::CloseRequest), kCreated + 7, true).end_saver);
    HandleInput(s, Move(501, 400), kCreated + 8, true);  // a small move wakes without closing
    EXPECT_TRUE(s.wake_request);
    EXPECT_TRUE(HandleInput(s, Of(InputEvent::CloseRequest), kCreated + 9, true).end_saver);
}

TEST(Focus, LosingTheFocusOrPowerEventsDoNotEnd) {
    WindowState s = FullScreen();
    for (auto kind : {InputEvent::FocusLost, InputEvent::FocusGained, InputEvent::Power}) {
        EXPECT_FALSE(HandleInput(s, Of(kind), kCreated, true).end_saver);
    }
    EXPECT_FALSE(s.wake_request);
}

// An offset from the creation position, and whether one move to that point must end the saver.
struct MoveCase {
    int32_t dx, dy;
    bool ends;
};

TEST(MouseMove, DistanceFromTheCreationPosition) {
    // The distance is the sum of both offsets without their signs, and it must exceed 4. (2, -2)
    // gives 4 and stays; (3, 2) gives 5 and ends, although its straight-line length is only about
    // 3.6.
    const MoveCase cases[] = {{3, 0, false}, {4, 0, false}, {2, -2, false}, {5, 0, true},
                              {0, -6, true}, {3, 2, true},  {-3, -2, true}, {0, 0, false}};
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        WindowState s = FullScreen();
        EXPECT_EQ(HandleInput(s, Move(500 + c.dx, 400 + c.dy), kCreated + 1, true).end_saver, c.ends);
    }
    // However slowly it gets there: one pixel at a time, the fifth ends it.
    WindowState s = FullScreen();
    // The distance is always taken from the creation position and not from the previous report.
    // Otherwise steps of one pixel would never add up to the five that end the saver.
    for (int i = 1; i <= 4; ++i) EXPECT_FALSE(HandleInput(s, Move(500 + i, 400), kCreated + i * 1000, true).end_saver);
    EXPECT_TRUE(HandleInput(s, Move(505, 400), kCreated + 5000, true).end_saver);
}

// The window system reports a move of no distance when the window appears under the pointer:
// it is no input, so a close request from another program afterwards is still ignored. A real
// move of one pixel arms the wake request, and moving back to the start is a move too.
TEST(MouseMove, AReportWithoutDistanceIsNoInput) {
    WindowState s = FullScreen();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(HandleInput(s, Move(500, 400), kCreated + 1 + i, true).end_saver);
    EXPECT_FALSE(s.wake_request);
    EXPECT_FALSE(HandleInput(s, Of(InputEvent::CloseRequest), kCreated + 10, true).end_saver);

    EXPECT_FALSE(HandleInput(s, Move(501, 400), kCreated + 20, true).end_saver);
    EXPECT_TRUE(s.wake_request);
    WindowState back = FullScreen();
    HandleInput(back, Move(502, 400), kCreated + 1, true);
    // Cleared by hand so that the next two reports show which of them sets it: the repeat at (502,
    // 400) must not, the return to (500, 400) must. Whether a report is a move thus depends on the
    // last position, not on the distance from the start.
    back.wake_request = false;
    HandleInput(back, Move(502, 400), kCreated + 2, true);
    EXPECT_FALSE(back.wake_request);
    HandleInput(back, Move(500, 400), kCreated + 3, true);
    EXPECT_TRUE(back.wake_request);
    EXPECT_TRUE(HandleInput(back, Of(InputEvent::CloseRequest), kCreated + 4, true).end_saver);
}

// Without a noted origin the first report at (10, 10) becomes the origin. From there x = 14 is 4
// away and stays, and x = 15 is 5 away and ends.
TEST(MouseMove, WithoutACreationPositionTheFirstMoveSetsIt) {
    WindowState s = NewWindowState(kCreated, false, false);
    EXPECT_FALSE(HandleInput(s, Move(10, 10), kCreated, true).end_saver);
    EXPECT_FALSE(HandleInput(s, Move(14, 10), kCreated, true).end_saver);
    EXPECT_TRUE(HandleInput(s, Move(15, 10), kCreated, true).end_saver);
}

TEST(MouseMove, DisabledMouseIgnoresMovesUntilF9) {
    WindowState s = NewWindowState(kCreated, true, false);
    NoteMouseOrigin(s, 0, 0);
    EXPECT_FALSE(HandleInput(s, Move(100, 100), kCreated + 1, true).end_saver);
    EXPECT_FALSE(s.wake_request);
    EXPECT_TRUE(HandleInput(s, Key(HostKey::F9), kCreated + 2, true).beep);
    // The same point as the ignored move ends the saver now, so ignoring that move must not have
    // turned this report into one without distance.
    EXPECT_TRUE(HandleInput(s, Move(100, 100), kCreated + 3, true).end_saver);

    // Disabling the mouse covers moves only; a button press still ends the saver.
    WindowState clicked = NewWindowState(kCreated, true, false);
    EXPECT_TRUE(HandleInput(clicked, Of(InputEvent::MouseButton), kCreated + 1, true).end_saver);
}

// Far moves, one every 10 ms, after a video-mode change: which move is the first to end the saver.
int FirstEndingMove(Tick start_after_creation, int moves) {
    // Returns the number of the ending move counted from 1, or 0 when none of them ends it. The
    // target (900, 900) is far from the origin, so only the filter can hold a move back.
    WindowState s = FullScreen();
    s.video_mode_changed = true;
    for (int i = 0; i < moves; ++i) {
        if (HandleInput(s, Move(900, 900), kCreated + start_after_creation + i * 10, true).end_saver) return i + 1;
    }
    return 0;
}

TEST(MouseMove, FilterAfterAVideoModeChange) {
    // The first move opens the two-second window; then 33 moves are ignored and the 34th wakes.
    EXPECT_EQ(FirstEndingMove(100, 60), 35);
    // After eight seconds the sixth move of a window wakes.
    EXPECT_EQ(FirstEndingMove(9000, 60), 7);
    // Moves spread wider than two seconds apart never add up.
    WindowState s = FullScreen();
    s.video_mode_changed = true;
    // A gap of exactly 2000 ms is already enough to start the counting over. If these moves were
    // added up, the seventh would end the saver.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(HandleInput(s, Move(900, 900), kCreated + 9000 + i * 2000, true).end_saver);
    }
    // The 34th move near the creation position wakes without ending.
    WindowState near = FullScreen();
    near.video_mode_changed = true;
    // Once past the filter the distance rule still applies: one pixel sets the wake request but
    // does not end the saver.
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(HandleInput(near, Move(501, 400), kCreated + 100 + i * 10, true).end_saver);
    EXPECT_TRUE(near.wake_request);
}

TEST(MouseMove, FilterAtExactlyEightSecondsIgnores) {
    WindowState s = FullScreen();
    s.video_mode_changed = true;
    HandleInput(s, Move(900, 900), kCreated + 7000, true);  // opens the counting window
    // Ten lies between the two limits, above five and below 33. At exactly 8000 ms the move is
    // ignored without being counted; at 8001 ms the late limit applies and the same count lets the
    // move through.
    s.mouse_filter_count = 10;
    EXPECT_FALSE(HandleInput(s, Move(900, 900), kCreated + 8000, true).end_saver);
    EXPECT_EQ(s.mouse_filter_count, 10);
    EXPECT_TRUE(HandleInput(s, Move(900, 900), kCreated + 8001, true).end_saver);
}

// The tick counter wraps in the middle of the loop: 0xFFFFFF20 plus 230, at i = 23, comes out as
// 6. Elapsed times must therefore be unsigned differences, since a plain comparison would place
// tick 6 before the creation. As in the unwrapped case, one move opens the window, 33 are ignored
// and the next ends the saver.
TEST(MouseMove, TickWrapDoesNotConfuseTheFilter) {
    WindowState s = NewWindowState(0xFFFFFF00u, false, false);
    NoteMouseOrigin(s, 0, 0);
    s.video_mode_changed = true;
    HandleInput(s, Move(50, 50), 0xFFFFFF10u, true);
    for (int i = 0; i < 33; ++i) EXPECT_FALSE(HandleInput(s, Move(50, 50), 0xFFFFFF20u + i * 10, true).end_saver);
    EXPECT_TRUE(HandleInput(s, Move(50, 50), 0xFFFFFF20u + 330, true).end_saver);  // past the wrap
}

// The throttle stops at 0 below and at INT32_MAX above, where one more step would overflow. The
// window length stays within 1 to 20, and the result is what gets limited: 500 with a step of -1
// gives 20, not 499.
TEST(Limits, ThrottleAndWindowLength) {
    EXPECT_EQ(NextThrottle(0, -1), 0);
    EXPECT_EQ(NextThrottle(5, -1), 4);
    EXPECT_EQ(NextThrottle(40, 1), 41);
    EXPECT_EQ(NextThrottle(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(NextWindowLength(1, -1), 1);
    EXPECT_EQ(NextWindowLength(20, 1), 20);
    EXPECT_EQ(NextWindowLength(7, 1), 8);
    EXPECT_EQ(NextWindowLength(0, 1), 1);      // a damaged block value is brought back into range
    EXPECT_EQ(NextWindowLength(500, -1), 20);
}

}  // namespace
}  // namespace mandra
