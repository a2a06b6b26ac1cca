/*
 * Publishes the player's state in the shared block and picks up the close request from it. The
 * last arriving flag and track are remembered here, so repeated calls write nothing. Announce
 * comes first and Depart last.
 */
#include "audiotap/listen/player_fields.h"

namespace mandra {

std::string CutUtf8(const std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // Steps back over continuation bytes to a character's start: "aé" is three bytes, and a limit
    // of 2 gives "a".
    size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void PlayerFields::Announce() {
    block_.player_major.store(kListenVersionMajor);
    block_.player_minor.store(kListenVersionMinor);
    // Stored directly, since SetArriving would skip the write while arriving_ is already false.
    block_.sound_arriving.store(0);
    arriving_ = false;
}

void PlayerFields::SetArriving(bool arriving) {
    if (arriving == arriving_) return;
    arriving_ = arriving;
    block_.sound_arriving.store(arriving ? 1 : 0);
}

void PlayerFields::SetTrack(const TrackTexts& texts) {
    // have_track_ lets the first call through even when its texts are empty.
    if (have_track_ && texts == track_) return;
    have_track_ = true;
    track_ = texts;
    StoreText(block_.track_a, CutUtf8(texts.title, sizeof(block_.track_a) - 1));
    StoreText(block_.track_b, CutUtf8(texts.artist, sizeof(block_.track_b) - 1));
    StoreText(block_.track_c, CutUtf8(texts.album, sizeof(block_.track_c) - 1));
    // Raised after the texts, so the number announces what is already written.
    block_.track_change.store(block_.track_change.load() + 1);
}

bool PlayerFields::TakeCloseRequest() {
    if (block_.request_player_close.load() == 0) return false;
    block_.request_player_close.store(0);
    return true;
}

void PlayerFields::Depart() {
    SetArriving(false);
    SetTrack(TrackTexts{});
    block_.player_major.store(0);
    block_.player_minor.store(0);
}

}  // namespace mandra
