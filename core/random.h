// The process-wide linear congruential generator shared by the whole engine.
#pragma once
#include <atomic>
#include <cstdint>

namespace mandra {

// The render and the palette thread share it without a lock, as designed: the state is one
// relaxed atomic, so two threads drawing at once may draw the same number, but never a torn one.
struct Random {
    std::atomic<uint32_t> state{0};

    void seed(uint32_t s) { state.store(s, std::memory_order_relaxed); }
    // 0..32767
    int32_t next() {
        const uint32_t s = state.load(std::memory_order_relaxed) * 214013u + 2531011u;
        state.store(s, std::memory_order_relaxed);
        return static_cast<int32_t>((s >> 16) & 0x7FFFu);
    }
};

}  // namespace mandra
