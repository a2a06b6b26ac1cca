// The companion player's fields of the shared block: its version, "sound is arriving", the track
// texts and their change number, and the close request it obeys.
#pragma once
#include <cstdint>
#include <string>

#include "sound/spectrum_frame.h"

namespace mandra {

// The version mandra-listen announces; the tap analyses only while the minor part is non-zero.
constexpr uint16_t kListenVersionMajor = 1;
constexpr uint16_t kListenVersionMinor = 1;

struct TrackTexts {
    std::string title;   // text A
    std::string artist;  // text B
    std::string album;   // text C
    bool operator==(const TrackTexts&) const = default;
};

// Cuts a UTF-8 text to at most max_bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t max_bytes);

class PlayerFields {
public:
    explicit PlayerFields(SpectrumFrame& block) : block_(block) {}

    // Writes the version; the tap needs it before it negotiates a format.
    void Announce();
    // Only writes on a change.
    void SetArriving(bool arriving);
    // New texts get a new change number; the same texts again change nothing.
    void SetTrack(const TrackTexts& texts);
    // Takes a close request addressed to this player: true once when it is set, and clears it.
    bool TakeCloseRequest();
    // Leaving: no sound, no track, no version.
    void Depart();

private:
    SpectrumFrame& block_;
    bool arriving_ = false;
    bool have_track_ = false;
    TrackTexts track_;
};

}  // namespace mandra
