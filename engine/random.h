// The process-wide linear congruential generator shared by the whole engine.
#pragma once
#include <cstdint>

namespace mandra {

struct Random {
    uint32_t state = 0;

    void seed(uint32_t s) { state = s; }
    // 0..32767
    int32_t next() {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFFu);
    }
};

}  // namespace mandra
