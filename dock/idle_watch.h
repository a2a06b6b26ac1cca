// The launcher's idle watch: when no screen-saver system runs, the launcher starts the saver once
// the user has been idle for the time set, once per idle stretch, never while a program holds an
// inhibit request.
#pragma once
#include <cstdint>

namespace mandra {

// The idle time, in seconds, as the saver key's value "IdleTime"; 0 turns the watch off.
constexpr char kIdleTimeValue[] = "IdleTime";
constexpr int32_t kDefaultIdleSeconds = 600;
constexpr int32_t kLongestIdleSeconds = 24 * 60 * 60;
// How often the watch looks; shorter than the shortest idle time, so no return of the user is
// missed between two looks.
constexpr uint32_t kIdlePollMs = 500;

struct IdleStep {
    bool start_saver = false;  // start `mandra /s` now
    bool started = false;      // the saver was started in this idle stretch
};

// One look of the watch: idle_ms since the last input, the threshold (0: off), whether a program
// inhibits the saver, and whether this stretch already started it.
IdleStep NextIdleStep(uint32_t idle_ms, uint32_t threshold_ms, bool inhibited, bool started);

// The stored idle time in seconds (the default when absent or out of range).
int32_t ReadIdleSeconds();
// Stores it (0 .. kLongestIdleSeconds); false when out of range or not written.
bool WriteIdleSeconds(int32_t seconds);

}  // namespace mandra
