// Where the companion player answers on the user's session bus: the media-player interfaces, and
// the command interface through which media and volume keys reach it. A player's "window" is its
// process id, named in its bus name.
#pragma once
#include <cstdint>
#include <string>

namespace mandra {

constexpr char kPlayerBusNamePrefix[] = "org.mpris.MediaPlayer2.mandra.instance";
constexpr char kPlayerObjectPath[] = "/org/mpris/MediaPlayer2";
// AppCommand(u command_window, u command): the command number in bits 16 to 27, as keys send it.
constexpr char kPlayerCommandInterface[] = "org.mandra.Player1";
constexpr char kPlayerCommandMethod[] = "AppCommand";

inline std::string PlayerBusName(uint32_t process_id) { return kPlayerBusNamePrefix + std::to_string(process_id); }

// Application command numbers of the media and volume keys.
constexpr uint32_t kAppCommandVolumeMute = 8;
constexpr uint32_t kAppCommandVolumeDown = 9;
constexpr uint32_t kAppCommandVolumeUp = 10;
constexpr uint32_t kAppCommandNextTrack = 11;
constexpr uint32_t kAppCommandPreviousTrack = 12;
constexpr uint32_t kAppCommandStop = 13;
constexpr uint32_t kAppCommandPlayPause = 14;
inline uint32_t AppCommandOf(int64_t lparam) { return static_cast<uint32_t>(lparam >> 16) & 0x0FFF; }

}  // namespace mandra
