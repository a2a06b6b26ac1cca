// The audio tap without its media framework: the ring of recent audio with presentation times,
// the run state, the 20 ms worker step and the clean-up of the shared block. The element feeds it
// buffers and state changes; tests drive it directly.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audiotap/analyze.h"

namespace mandra {

constexpr int kRingSlots = 128;
constexpr size_t kSlotBytes = 4096;

// Times are in 100 ns units of running time.
struct RingSlot {
    uint8_t data[kSlotBytes];
    int64_t start;
    uint32_t length;
};

class SampleRing {
public:
    SampleRing();

    // Cuts a buffer into slots: the first slot always, further ones only while a whole 4096
    // bytes remain. Slot k starts k * 4096 * (stop - start) / length after the buffer.
    void Write(const uint8_t* data, size_t length, int64_t start, int64_t stop);
    void Clear();

    // The slot being heard at `now`: going back from the newest, the first one that starts no
    // later than `now`; the oldest when none does. Copies its data to `out` and returns its length.
    size_t CopyHeard(int64_t now, uint8_t* out) const;

    int write_index() const;
    RingSlot SlotAt(int index) const;

private:
    mutable std::mutex mutex_;  // held for a slot copy only
    std::unique_ptr<std::array<RingSlot, kRingSlots>> slots_;
    int write_index_ = 0;
};

class TapCore {
public:
    explicit TapCore(SpectrumFrame* block);

    // A format was accepted at negotiation: sets the band edges and, when the player is there,
    // copies the WAVEFORMATEX into the block.
    void AcceptFormat(const PcmFormat& format);
    // A format that passes through without being measured (more channels or other samples than
    // the analysis knows): the block's format and levels are cleared, and nothing is analysed
    // until a measured format is accepted again.
    void AcceptUnmeasuredFormat();
    // One buffer on its way through (times in 100 ns running time; stop < 0 when unknown).
    void Transform(const uint8_t* data, size_t length, int64_t start, int64_t stop);

    void Run();
    void Pause();
    void Stop();
    void Flush();
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // One wake-up of the worker: silence once after stopping, else the slot heard at `now`.
    void Step(int64_t now, Tick tick);
    // Clears what the tap published: raw area, WAVEFORMATEX, bands and energies; stamps `tick`.
    void Shutdown(Tick tick);

    const SampleRing& ring() const { return ring_; }
    BandEdges edges() const;

private:
    void CopyFormatToBlock();

    SpectrumFrame* block_;
    std::atomic<bool> stopped_{true};
    std::atomic<bool> silence_sent_{true};  // nothing to silence before the first pause

    mutable std::mutex format_mutex_;
    PcmFormat format_;
    BandEdges edges_;
    bool have_format_ = false;

    SampleRing ring_;
    FftWorkspace workspace_;  // worker thread only
    uint8_t heard_[kSlotBytes];
};

// Calls `step` every `period` on a thread of its own until Stop.
class PeriodicWorker {
public:
    ~PeriodicWorker() { Stop(); }
    void Start(std::chrono::milliseconds period, std::function<void()> step);
    void Stop();
    bool running() const { return thread_.joinable(); }

private:
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool end_ = false;
};

}  // namespace mandra
