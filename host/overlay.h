// The information overlay of one saver window: the three boxes, their switches and their
// pictures. The render thread calls update() once per frame; the window thread flips the
// switches, runs the box check every 100 ms (or when a box was woken) and hands the shown
// pictures to the presenter, which lays them over the converted picture.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "host/overlay_paint.h"
#include "host/overlay_rules.h"

namespace mandra {

class Font;

class Overlay {
public:
    Overlay();
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    // SetUpOverlay and CreateOverlayWindows: the area boxes are placed in (the window's client
    // rectangle), the screen's depth (which picks the frame style) and its vertical resolution
    // (0: unknown, 96 is taken). Boxes start hidden; the switches keep their state.
    void set_up(const Rect& area, int32_t bits_per_pixel, int32_t vertical_dpi);

    // Window thread: the hot keys T, I and Esc.
    void toggle_title() { title_.store(!title_.load()); }
    void toggle_track_info() { track_info_.store(!track_info_.load()); }
    void toggle_frame_rate() { frame_rate_.store(!frame_rate_.load()); }
    OverlaySwitchState switches() const { return {title_.load(), track_info_.load(), frame_rate_.load()}; }

    // Render thread, once per frame (restart: the first frame of a run).
    void update(const OverlayFacts& facts, Tick now, bool restart);

    // Window thread: whether the box check is due (100 ms since the last, or a box was woken).
    bool check_due(Tick now) const;
    // The box check of every box; true when the shown pictures changed.
    bool check(Tick now);
    // The pictures of the shown boxes and a number that moves whenever they change.
    const std::vector<BoxPicture>& pictures() const { return shown_; }
    uint32_t version() const { return version_; }

private:
    mutable std::mutex lock_;  // the box records, written by both threads
    OverlayBoxes boxes_;
    std::atomic<bool> woken_{false};
    std::atomic<bool> title_{false}, track_info_{false}, frame_rate_{false};
    // Window thread only.
    std::unique_ptr<Font> font_;
    Rect area_{0, 0, 0, 0};
    BoxPicture pictures_[3];
    bool showing_[3] = {false, false, false};
    std::vector<BoxPicture> shown_;
    uint32_t version_ = 0;
    Tick last_check_ = 0;
};

}  // namespace mandra
