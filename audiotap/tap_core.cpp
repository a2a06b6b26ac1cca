/*
 * Keeps a timed history of the audio passing through and feeds the part being heard to the
 * analysis of a shared block. Transform puts each buffer into the ring; Step picks the slot whose
 * time has come and hands it to Analyze, or sends silence once after a stop. The ring has its own
 * lock, while the format, the band edges and the block are written under another, and no method
 * holds both at once. PeriodicWorker supplies the thread for a repeated step.
 */
#include "audiotap/tap_core.h"

#include <algorithm>
#include <cstring>

namespace mandra {

SampleRing::SampleRing() : slots_(std::make_unique<std::array<RingSlot, kRingSlots>>()) { Clear(); }

void SampleRing::Write(const uint8_t* data, size_t length, int64_t start, int64_t stop) {
    // Running time per full slot: 16384 bytes over 800000 units give 4096 * 800000 / 16384 =
    // 200000, so four slots start 0, 200000, 400000 and 600000 after start. An empty buffer or an
    // unknown stop gives 0, which also avoids a division by zero.
    const int64_t step = length > 0 && stop > start
                             ? static_cast<int64_t>(kSlotBytes) * (stop - start) / static_cast<int64_t>(length)
                             : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    size_t offset = 0;
    int64_t slot_start = start;
    do {
        RingSlot& slot = (*slots_)[write_index_];
        // With an empty buffer n is 0 and the slot becomes all zeros with length 0.
        const size_t n = std::min(length - offset, kSlotBytes);
        if (n > 0) std::memcpy(slot.data, data + offset, n);
        std::memset(slot.data + n, 0, kSlotBytes - n);
        slot.start = slot_start;
        slot.length = static_cast<uint32_t>(n);
        write_index_ = (write_index_ + 1) % kRingSlots;
        offset += n;
        slot_start += step;
    } while (length - offset >= kSlotBytes);
}

void SampleRing::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memset(slots_->data(), 0, sizeof(RingSlot) * kRingSlots);
    write_index_ = 0;
}

size_t SampleRing::CopyHeard(int64_t now, uint8_t* out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int index = write_index_;
    do {
        // Adding kRingSlots - 1 steps back without going negative, from 0 to 127. The walk ends at
        // write_index_, which is the next slot to be overwritten and so the oldest.
        index = (index + kRingSlots - 1) % kRingSlots;
        if ((*slots_)[index].start <= now) break;
    } while (index != write_index_);
    const RingSlot& slot = (*slots_)[index];
    std::memcpy(out, slot.data, slot.length);
    return slot.length;
}

int SampleRing::write_index() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return write_index_;
}

RingSlot SampleRing::SlotAt(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return (*slots_)[index % kRingSlots];
}

TapCore::TapCore(SpectrumFrame* block) : block_(block) {}

void TapCore::AcceptFormat(const PcmFormat& format) {
    std::lock_guard<std::mutex> lock(format_mutex_);
    format_ = format;
    edges_ = BandEdgesForRate(format.samples_per_sec);
    have_format_ = true;
    // With no player there yet the format stays in format_ only; CopyFormatToBlock brings it over
    // once player_minor is set.
    if (block_ != nullptr && block_->player_minor.load() != 0) StoreWaveFormat(block_->format, format_);
}

void TapCore::AcceptUnmeasuredFormat() {
    std::lock_guard<std::mutex> lock(format_mutex_);
    // If this stayed true, CopyFormatToBlock would put the old format back with the next buffer.
    have_format_ = false;
    if (block_ == nullptr) return;
    std::memset(&block_->format, 0, sizeof(WaveFormatEx));
    for (int k = 0; k < kBandCount; ++k) {
        block_->left_bands[k].store(0.0f);
        block_->right_bands[k].store(0.0f);
    }
    block_->left_energy.store(0.0f);
    block_->right_energy.store(0.0f);
}

// A player that announces itself after negotiation would otherwise never see an analysis: the
// block keeps the zero format and Analyze refuses it. Restore the format when it differs.
void TapCore::CopyFormatToBlock() {
    std::lock_guard<std::mutex> lock(format_mutex_);
    if (!have_format_ || block_ == nullptr || block_->player_minor.load() == 0) return;
    const PcmFormat in_block = LoadWaveFormat(block_->format);
    if (in_block.format_tag != format_.format_tag || in_block.channels != format_.channels ||
        in_block.samples_per_sec != format_.samples_per_sec || in_block.bits_per_sample != format_.bits_per_sample) {
        StoreWaveFormat(block_->format, format_);
    }
}

void TapCore::Transform(const uint8_t* data, size_t length, int64_t start, int64_t stop) {
    CopyFormatToBlock();
    ring_.Write(data, length, start, stop);
}

void TapCore::Run() {
    stopped_.store(false);
    silence_sent_.store(false);
}

// Keeps the ring, unlike Stop. Resetting silence_sent_ lets the next Step send its one silent
// block.
void TapCore::Pause() {
    stopped_.store(true);
    silence_sent_.store(false);
}

void TapCore::Stop() {
    stopped_.store(true);
    silence_sent_.store(false);
    if (block_ != nullptr) ring_.Clear();
}

void TapCore::Flush() {
    if (block_ != nullptr) ring_.Clear();
}

BandEdges TapCore::edges() const {
    std::lock_guard<std::mutex> lock(format_mutex_);
    return edges_;
}

// The analysis reads the block's WAVEFORMATEX, which the streaming thread writes under the
// format lock; it runs under that lock too, so it never sees half of a new format.
void TapCore::Step(int64_t now, Tick tick) {
    if (stopped_.load()) {
        if (silence_sent_.load()) return;
        std::memset(heard_, 0, kSlotBytes);
        {
            std::lock_guard<std::mutex> lock(format_mutex_);
            Analyze(block_, edges_, heard_, kSlotBytes, tick, workspace_);
        }
        silence_sent_.store(true);
        return;
    }
    // Bytes of heard_ past length can be left from an earlier slot, so Analyze must be given the
    // length.
    const size_t length = ring_.CopyHeard(now, heard_);
    std::lock_guard<std::mutex> lock(format_mutex_);
    Analyze(block_, edges_, heard_, length, tick, workspace_);
}

void TapCore::Shutdown(Tick tick) {
    stopped_.store(true);
    if (block_ == nullptr) return;
    std::lock_guard<std::mutex> lock(format_mutex_);
    std::memset(block_->raw_audio, 0, kRawAudioBytes);
    std::memset(&block_->format, 0, sizeof(WaveFormatEx));
    for (int k = 0; k < kBandCount; ++k) {
        block_->left_bands[k].store(0.0f);
        block_->right_bands[k].store(0.0f);
    }
    block_->left_energy.store(0.0f);
    block_->right_energy.store(0.0f);
    block_->analysis_tick.store(tick);
}

void PeriodicWorker::Start(std::chrono::milliseconds period, std::function<void()> step) {
    // Assigning to a thread that is still joinable would terminate the program, so an earlier run
    // ends first. After that no worker exists, and end_ can be reset without the lock.
    Stop();
    end_ = false;
    thread_ = std::thread([this, period, step = std::move(step)] {
        std::unique_lock<std::mutex> lock(mutex_);
        auto due = std::chrono::steady_clock::now() + period;
        // The wait gives false when due has passed and true once end_ is set. The step runs
        // unlocked, so Stop can set end_ meanwhile.
        while (!wake_.wait_until(lock, due, [this] { return end_; })) {
            lock.unlock();
            step();
            lock.lock();
            // A fixed pace; after a stall (a suspended process) start again from now.
            due += period;
            const auto now = std::chrono::steady_clock::now();
            // With a period of 20 ms, a due time of 120 and a clock at 500, the next step comes at
            // 520 instead of a burst of missed ones.
            if (due < now) due = now + period;
        }
    });
}

// Returns only after a running step has finished. The step itself must not call this, since a
// thread cannot join itself.
void PeriodicWorker::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        end_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

}  // namespace mandra
