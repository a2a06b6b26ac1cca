// The saver-wide options record: one 32-bit number per option, with the table that names them
// for users and scripts. Reading and writing them is the store's work (store/saver_key.h).
#pragma once
#include <cstdint>

namespace mandra {

// Seconds before a password is asked after the saver starts, when the system sets none.
constexpr int32_t kDefaultGracePeriod = 6;

// "FrameRate" not stored: the run paces itself to the screen's refresh rate. Distinct from a
// stored 0, which means no pace at all.
constexpr int32_t kFrameRateAbsent = -1;
// The pace of a screen whose refresh rate cannot be known, and of a render without a screen.
constexpr uint32_t kDefaultRefreshRate = 60;

// The process priority classes "Priority" names.
constexpr int32_t kPriorityLow = 0x40;
constexpr int32_t kPriorityNormal = 0x20;

// The saver-wide options, one 32-bit number each.
struct GlobalOptions {
    int32_t priority = 0x40;     // "Priority": 0x40 low, 0x20 normal
    int32_t preview = 1;         // "Preview"
    int32_t slow_cpu = 1;        // "SlowCPU"
    int32_t show_info = 1;       // "ShowInfo"
    int32_t show_name = 0;       // "ShowName": seconds, 0..120
    int32_t brightness = 100;    // "Brightness": percent, 0..200
    int32_t auto_run = 0;        // "AutoRun"
    int32_t auto_gain = 1;       // "AutoGain"
    int32_t blank_timeout = 241; // "BlankTimeout": minutes, 241 never
    int32_t capture_scale = 100; // "CaptureScale": percent, 1..100
    int32_t capture_tile = 0;    // "CaptureTile"
    int32_t homing_rate = 10;    // "HomingRate": 0..1000
    int32_t duration_mod = 0;    // "DurationMod": -100..100 seconds
    int32_t disable_mouse = 0;   // "DisableMouse"
    int32_t grace_period = kDefaultGracePeriod;  // seconds before a password is asked, 0..900
    int32_t speed = 0;           // "Speed": 0 fast .. 30 slow
    int32_t frame_rate = kFrameRateAbsent;  // "FrameRate": 0 no pace, 1..240 that rate
};

// One option as users and scripts see it.
struct OptionInfo {
    const char* name;  // the value name ("GracePeriod" for the system's grace period)
    int32_t GlobalOptions::*field;
    int32_t lo, hi;
};
extern const OptionInfo kOptionTable[];
extern const int kOptionCount;
const OptionInfo* FindOption(const char* name);  // case-insensitive; nullptr when unknown
// Checks a value against the option's range (Priority accepts 0x20 and 0x40 only).
bool OptionValueValid(const OptionInfo& option, int32_t value);

}  // namespace mandra
