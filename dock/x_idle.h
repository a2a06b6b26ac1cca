// The user's idle time as the X server counts it (the screen-saver extension).
#pragma once
#include <cstdint>

struct _XDisplay;

namespace mandra {

class XIdleClock {
public:
    XIdleClock();  // opens $DISPLAY
    ~XIdleClock();
    XIdleClock(const XIdleClock&) = delete;
    XIdleClock& operator=(const XIdleClock&) = delete;

    // Whether the server offers the extension (else IdleMs is always 0).
    bool available() const { return available_; }
    // Milliseconds since the last input.
    uint32_t IdleMs();
    // Counts as input: the server's idle time starts again (a program's "user activity").
    void Reset();

private:
    _XDisplay* display_ = nullptr;
    bool available_ = false;
};

}  // namespace mandra
