/*
 * Turns the facts of each frame into finished box pictures across two threads. update() changes
 * the box records under the lock and raises woken_; check() later reads those records under the
 * same lock, repaints what changed, rebuilds the shown list and moves the version. Fonts and
 * pictures stay outside update(), so the render thread never paints. Call set_up() first, since it
 * supplies the area and the font.
 */
#include "host/overlay.h"

#include "platform/font.h"

namespace mandra {

namespace {
constexpr const char* kOverlayFace = "Arial";
}

Overlay::Overlay() : boxes_(NewOverlayBoxes(kBoxStyleTextured)) {}
Overlay::~Overlay() = default;

void Overlay::set_up(const Rect& area, int32_t bits_per_pixel, int32_t vertical_dpi) {
    {
        // The lock covers only the box records, which the render thread also writes; the fields
        // set below belong to the window thread.
        std::lock_guard<std::mutex> hold(lock_);
        boxes_ = NewOverlayBoxes(BoxStyleForDepth(bits_per_pixel));
    }
    area_ = area;
    font_ = Font::Open(kOverlayFace, OverlayFontHeight(vertical_dpi));
    for (bool& s : showing_) s = false;
    shown_.clear();
    // The shown list was just emptied, so the version moves to tell its reader that earlier
    // pictures are out of date.
    ++version_;
}

void Overlay::update(const OverlayFacts& facts, Tick now, bool restart) {
    std::lock_guard<std::mutex> hold(lock_);
    UpdateOverlay(boxes_, facts, switches(), now, restart);
    if (boxes_.title.woken || boxes_.track.woken || boxes_.rate.woken || boxes_.title.needs_update ||
        boxes_.track.needs_update || boxes_.rate.needs_update) {
        woken_.store(true);
    }
}

bool Overlay::check_due(Tick now) const { return woken_.load() || now - last_check_ >= kBoxCheckMs; }

bool Overlay::check(Tick now) {
    last_check_ = now;
    // Cleared before the records are read: a wake raised from here on survives and makes another
    // check due. Clearing it afterwards could lose that wake.
    woken_.store(false);
    auto measure = [this](const std::string& text, int32_t* w, int32_t* h) {
        *w = *h = 0;
        // Without a font the text measures 0 by 0.
        if (font_) MeasureBoxText(*font_, text, w, h);
    };
    bool changed = false;
    std::lock_guard<std::mutex> hold(lock_);
    InfoBox* boxes[3] = {&boxes_.title, &boxes_.track, &boxes_.rate};
    for (int i = 0; i < 3; ++i) {
        InfoBox& box = *boxes[i];
        switch (CheckBox(box, now, area_, measure)) {
            case BoxChange::Unchanged: break;
            case BoxChange::Hidden:
                showing_[i] = false;
                changed = true;
                break;
            case BoxChange::Shown:
                if (font_) {
                    pictures_[i] = PaintBox(*font_, box.style, box.text, box.placed);
                } else {
                    // With no font the box still gets its frame, without text. The frame painters
                    // do not set a position, so it is filled in here as PaintBox would do.
                    const int32_t w = box.placed.right - box.placed.left, h = box.placed.bottom - box.placed.top;
                    pictures_[i] = box.style == kBoxStylePlain ? PaintPlainFrame(w, h, nullptr)
                                                               : PaintTexturedFrame(w, h, nullptr);
                    pictures_[i].x = box.placed.left;
                    pictures_[i].y = box.placed.top;
                }
                showing_[i] = true;
                changed = true;
                break;
        }
    }
    if (changed) {
        // Rebuilt in the fixed order title, track, rate, whatever order they appeared in; where
        // boxes overlap, the later one is drawn on top.
        shown_.clear();
        for (int i = 0; i < 3; ++i) {
            if (showing_[i]) shown_.push_back(pictures_[i]);
        }
        ++version_;
    }
    return changed;
}

}  // namespace mandra
