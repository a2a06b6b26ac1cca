// mandra-listen on the session bus: the media-player interfaces through which the desktop's media
// keys and sound applet steer it, and the command interface the media-key hook posts to.
#pragma once
#include <cstdint>
#include <string>

namespace mandra {

// What the player does when asked; called on the main loop's thread.
class PlayerControl {
public:
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void PlayPause() = 0;
    virtual void Stop() = 0;
    virtual void Next() = 0;
    virtual void Previous() = 0;
    virtual void SetVolume(double volume) = 0;  // 0 to 1
    virtual void ToggleMute() = 0;
    virtual void Quit() = 0;
    virtual int64_t PositionMicroseconds() = 0;

protected:
    ~PlayerControl() = default;
};

struct PlayerState {
    enum class Playback { Stopped, Playing, Paused };
    Playback playback = Playback::Stopped;
    int64_t track = -1;  // the entry's place in the list; -1 = none
    std::string title, artist, album, url;
    int64_t length_us = 0;  // 0 = unknown
    double volume = 1.0;
    bool can_go_next = false;
    bool can_go_previous = false;
    bool operator==(const PlayerState&) const = default;
};

// The volume step of the volume keys.
constexpr double kVolumeKeyStep = 0.05;

// Carries an application command (8 to 14) out on the player; false for any other command.
bool DoAppCommand(PlayerControl& control, uint32_t command, double volume);

class MprisService {
public:
    MprisService() = default;
    ~MprisService();
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    // Offers the interfaces under the bus name of this process. False (and nothing offered) when
    // there is no session bus; the player plays on without it.
    bool Start(PlayerControl& control, const PlayerState& state, std::string* error);
    // Tells the bus what changed.
    void Update(const PlayerState& state);
    void Stop();

    // For the bus callbacks.
    struct Impl;

private:
    Impl* impl_ = nullptr;
};

}  // namespace mandra
