// The one source of time for the engine: wrapping 32-bit milliseconds.
// The saver drives the engine with RealClock; rendering, tests and benchmarks use VirtualClock,
// where sleep() advances time, so that a run is a pure function of its seed and its inputs.
#pragma once
#include <cstdint>
#include <functional>

namespace mandra {

using Tick = uint32_t;

// The local time of day as the wall clock shows it: hour 0..23, minute 0..59.
struct TimeOfDay {
    int32_t hour = 0, minute = 0;
};
TimeOfDay SystemTimeOfDay();

// Tick differences wrap like the 32-bit tick count: "a is after b" for spans below 2^31 ms.
inline bool TickAfter(Tick a, Tick b) { return static_cast<int32_t>(a - b) > 0; }

class Clock {
public:
    virtual ~Clock() = default;
    virtual Tick now() const = 0;
    virtual void sleep(uint32_t ms) = 0;
};

// CLOCK_MONOTONIC milliseconds truncated to 32 bits; sleep is a real sleep.
class RealClock final : public Clock {
public:
    Tick now() const override;
    void sleep(uint32_t ms) override;
};

// Time moves only when told. A listener sees every advance (the renderer uses it to run
// palette ticks that fall inside a module's sleeps, for example during a wipe).
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(Tick start = 0) : now_(start) {}
    Tick now() const override { return now_; }
    void sleep(uint32_t ms) override { advance(ms); }
    void advance(uint32_t ms);
    void set_listener(std::function<void(Tick)> listener) { listener_ = std::move(listener); }

private:
    Tick now_;
    std::function<void(Tick)> listener_;
};

}  // namespace mandra
