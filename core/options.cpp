/*
 * Ties each option name to its GlobalOptions member and limits in one table. Callers find a row by
 * name, then check a value against that row before storing it through the member pointer.
 */
#include "core/options.h"

#include <strings.h>

namespace mandra {

const OptionInfo kOptionTable[] = {
    {"Priority", &GlobalOptions::priority, 0x20, 0x40},
    {"Preview", &GlobalOptions::preview, 0, 1},
    {"SlowCPU", &GlobalOptions::slow_cpu, 0, 1},
    {"ShowInfo", &GlobalOptions::show_info, 0, 1},
    {"ShowName", &GlobalOptions::show_name, 0, 120},
    {"Brightness", &GlobalOptions::brightness, 0, 200},
    {"AutoRun", &GlobalOptions::auto_run, 0, 1},
    {"AutoGain", &GlobalOptions::auto_gain, 0, 1},
    {"BlankTimeout", &GlobalOptions::blank_timeout, 0, 241},
    {"CaptureScale", &GlobalOptions::capture_scale, 1, 100},
    {"CaptureTile", &GlobalOptions::capture_tile, 0, 1},
    {"HomingRate", &GlobalOptions::homing_rate, 0, 1000},
    {"DurationMod", &GlobalOptions::duration_mod, -100, 100},
    {"DisableMouse", &GlobalOptions::disable_mouse, 0, 1},
    {"GracePeriod", &GlobalOptions::grace_period, 0, 900},
    {"Speed", &GlobalOptions::speed, 0, 30},
    {"FrameRate", &GlobalOptions::frame_rate, 0, 240},
};
const int kOptionCount = static_cast<int>(sizeof kOptionTable / sizeof kOptionTable[0]);

const OptionInfo* FindOption(const char* name) {
    for (const OptionInfo& o : kOptionTable) {
        if (strcasecmp(o.name, name) == 0) return &o;
    }
    return nullptr;
}

bool OptionValueValid(const OptionInfo& option, int32_t value) {
    // For Priority, lo and hi are the two accepted values and not a range: 0x30 lies between them
    // but is refused.
    if (option.field == &GlobalOptions::priority) return value == 0x20 || value == 0x40;
    // Both ends are accepted. kFrameRateAbsent (-1) lies below FrameRate's 0, so the "not stored"
    // marker does not pass as a value.
    return value >= option.lo && value <= option.hi;
}

}  // namespace mandra
