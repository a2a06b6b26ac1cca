/*
 * Converts system time into the engine's wrapping milliseconds and advances virtual time on
 * request.
 */
#include "platform/clock.h"

#include <time.h>

namespace mandra {

Tick RealClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<Tick>(ms);
}

void RealClock::sleep(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the unslept remainder in ts, so an interrupted sleep resumes where it
    // stopped.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

TimeOfDay SystemTimeOfDay() {
    const time_t t = time(nullptr);
    tm local{};
    if (localtime_r(&t, &local) == nullptr) return TimeOfDay{};
    return TimeOfDay{local.tm_hour, local.tm_min};
}

void VirtualClock::advance(uint32_t ms) {
    now_ += ms;
    // Called after now_ has moved, so now() agrees with the listener's argument.
    if (listener_) listener_(now_);
}

}  // namespace mandra
