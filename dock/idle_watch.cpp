#include "dock/idle_watch.h"

namespace mandra {

bool ShouldStartSaver(IdleWatch& watch, uint64_t idle_ms, int32_t timeout_s, bool saver_system_running,
                      bool saver_running) {
    const uint64_t timeout_ms = timeout_s > 0 ? static_cast<uint64_t>(timeout_s) * 1000 : 0;
    if (timeout_ms == 0 || idle_ms < timeout_ms) {
        watch.saver_started = false;  // input came back: the next idle stretch may start it again
        return false;
    }
    if (saver_system_running || saver_running || watch.saver_started) return false;
    watch.saver_started = true;
    return true;
}

}  // namespace mandra
