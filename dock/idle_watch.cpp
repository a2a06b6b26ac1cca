/*
 * Decides from four plain values whether the saver starts now, and keeps the idle time in the
 * saver key, with a default for an unusable stored one.
 */
#include "dock/idle_watch.h"

#include "store/saver_key.h"

namespace mandra {

IdleStep NextIdleStep(uint32_t idle_ms, uint32_t threshold_ms, bool inhibited, bool started) {
    IdleStep step;
    if (threshold_ms == 0 || idle_ms < threshold_ms) return step;  // the user is back: a new stretch
    step.started = started;
    // An inhibited stretch stays unstarted, so the saver can start at the first look after the
    // hold ends.
    if (!started && !inhibited) {
        step.start_saver = true;
        step.started = true;
    }
    return step;
}

int32_t ReadIdleSeconds() {
    int32_t seconds = 0;
    if (!ReadSaverInt(kIdleTimeValue, &seconds) || seconds < 0 || seconds > kLongestIdleSeconds) {
        return kDefaultIdleSeconds;
    }
    return seconds;
}

bool WriteIdleSeconds(int32_t seconds) {
    if (seconds < 0 || seconds > kLongestIdleSeconds) return false;
    if (!SaverKeyExists()) CreateSaverKey();
    return WriteSaverValue(kIdleTimeValue, kRegNumber, &seconds, sizeof seconds) == 1;
}

}  // namespace mandra
