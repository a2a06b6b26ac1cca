// The play list of a Sequencer entry: saved displays shown one after another.
#pragma once
#include <cstdint>
#include <vector>

namespace mandra {

struct Display;

constexpr int kPlayListNameBytes = 128;  // at most 127 characters and the terminator

struct PlayListEntry {
    char name[kPlayListNameBytes];  // a display name
    int32_t seconds;                // how long it is shown
    int32_t clear;                  // clear the screen when it starts
};

struct PlayList {
    int32_t ordered_play = 0;  // 0: entries are picked at random
    int32_t position = 0;      // the current entry
    std::vector<PlayListEntry> entries;
};

// Replaces the display's play list with n zero-filled entries (position 0) and returns it.
PlayList& ResetPlayList(Display& display, int32_t n);
// Releases the display's play list, if any.
void ReleasePlayList(Display& display);
// Copies text into an entry's name, cut at 127 characters.
void SetPlayListName(PlayListEntry& entry, const char* text);

}  // namespace mandra
