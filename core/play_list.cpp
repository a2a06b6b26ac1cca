/*
 * Manages the heap-allocated play list a display owns; resetting frees the old list first, so
 * references to its entries become invalid.
 */
#include "core/play_list.h"

#include <cstring>

#include "core/module.h"

namespace mandra {

PlayList& ResetPlayList(Display& display, int32_t n) {
    ReleasePlayList(display);
    display.play_list = new PlayList;
    display.play_list->entries.assign(n > 0 ? static_cast<size_t>(n) : 0, PlayListEntry{});
    return *display.play_list;
}

void ReleasePlayList(Display& display) {
    delete display.play_list;
    display.play_list = nullptr;
}

void SetPlayListName(PlayListEntry& entry, const char* text) {
    std::memset(entry.name, 0, sizeof entry.name);
    // Copying stops one byte short of the cleared buffer, so text that is cut still ends in a
    // zero.
    std::strncpy(entry.name, text, sizeof entry.name - 1);
}

}  // namespace mandra
