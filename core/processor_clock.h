// The processor clock and the default "Speed" throttle derived from it.
#pragma once
#include <cstdint>

namespace mandra {

// The throttle for a processor clock in MHz: above 300 -> 6, above 233 -> 5, above 200 -> 3,
// otherwise (and 0 = unknown) 0.
int32_t SpeedForClockMhz(uint32_t mhz);

// Measures the clock once per process (cycles counted over a short busy loop against the
// monotonic timer); 0 when it cannot be measured. Later calls return the first figure.
uint32_t ProcessorClockMhz();

// The default "Speed" when the store holds none.
int32_t DefaultSpeed();

}  // namespace mandra
