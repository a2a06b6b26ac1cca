// The launcher's idle watch: when no screen-saver system runs, it starts the saver itself once the
// desktop has been idle for the time the user set.
#pragma once
#include <cstdint>

namespace mandra {

// "ScreenSaveTimeOut" of HKCU "Control Panel\Desktop", in seconds, as the desktop settings keep it.
constexpr char kScreenSaveTimeOutValue[] = "ScreenSaveTimeOut";
constexpr int32_t kDefaultIdleSeconds = 600;
constexpr uint32_t kIdlePollMs = 5000;

struct IdleWatch {
    bool saver_started = false;  // started in this idle stretch; cleared when input comes back
};

// Whether to start the saver now. idle_ms comes from the X screen-saver extension (programs that
// keep the desktop awake reset it); a running screen-saver system or saver, or a timeout of 0 or
// below, starts nothing.
bool ShouldStartSaver(IdleWatch& watch, uint64_t idle_ms, int32_t timeout_s, bool saver_system_running,
                      bool saver_running);

}  // namespace mandra
