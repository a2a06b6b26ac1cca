// Trail by erasure: the geometric modules keep no history images. They keep a second copy of
// their moving geometry (the eraser) that replays, trail_frames frames later, exactly the motion
// of the drawn copy, in black, with the parameters recorded for that frame. The ring holds those
// per-frame parameter records.
//
// A module's frame, in order:
//     ring.Store(record);                       // the parameters this frame draws with
//     ... move and draw the drawn copy ...
//     ring.FinishFrame([&](const Record& r) {   // the eraser, once it is trail_frames behind
//         ... move the eraser's copy with r and draw it in black ...
//     });
// and on a Duration restart or at free:
//     ring.Flush(ctx, same eraser step);
//
// With trail_frames >= Size nothing is ever erased (a "Trail Length" at its top keeps everything);
// otherwise exactly trail_frames generations stay visible. Black erasing also removes pixels of
// newer geometry that crosses the old path; that is accepted.
//
// Plain data: zero-filled is a valid (empty) ring; Start() must run before the first frame.
#pragma once
#include <cstdint>

#include "core/context.h"

namespace mandra {

// What an inspection view shows of a ring: its counters and the record the last frame stored.
template <typename Record>
struct RingView {
    int32_t trail_frames, write_slot, erase_slot, frames_drawn;
    Record last_stored;
};

template <typename Record, int32_t Size>
struct ParameterRing {
    static constexpr int32_t kSize = Size;

    Record slots[Size];
    int32_t trail_frames;  // generations kept visible
    int32_t write_slot;    // where this frame's record goes
    int32_t erase_slot;    // the record the eraser replays next
    int32_t frames_drawn;  // frames drawn since Start, counted until erasing begins

    // Both slots start at trail_frames (0 when nothing is erased); a negative count is taken as 0.
    void Start(int32_t trail) {
        trail_frames = trail < 0 ? 0 : trail;
        write_slot = erase_slot = Erases() ? trail_frames : 0;
        frames_drawn = 0;
    }
    bool Erases() const { return trail_frames < Size; }

    void Store(const Record& r) { slots[Wrap(write_slot)] = r; }
    Record& Current() { return slots[Wrap(write_slot)]; }
    RingView<Record> View() const {
        return {trail_frames, write_slot, erase_slot, frames_drawn, slots[Wrap(write_slot - 1)]};
    }

    // After the frame's drawing: runs erase(record) when the eraser is due and advances it, else
    // counts the frame; then advances the write slot.
    template <typename Erase>
    void FinishFrame(Erase&& erase) {
        if (Erases() && frames_drawn >= trail_frames) {
            erase(static_cast<const Record&>(slots[Wrap(erase_slot)]));
            erase_slot = Wrap(erase_slot + 1);
        } else {
            frames_drawn += 1;
        }
        write_slot = Wrap(write_slot + 1);
    }

    // Erases the whole trail: replays the eraser up to the write slot, stopping at once when the
    // run loop's running flag is cleared (the surface is being discarded then).
    template <typename Erase>
    void Flush(const EngineContext& ctx, Erase&& erase) {
        while (Erases() && Wrap(erase_slot) != Wrap(write_slot) && ctx.is_running()) {
            erase(static_cast<const Record&>(slots[Wrap(erase_slot)]));
            erase_slot = Wrap(erase_slot + 1);
        }
    }

private:
    // Slots stay in range even if a record was damaged from outside.
    static int32_t Wrap(int32_t slot) {
        const int32_t m = slot % Size;
        return m < 0 ? m + Size : m;
    }
};

}  // namespace mandra
