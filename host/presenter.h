// Shows the engine's raster in an SDL window, 1:1: the device entries through the current 256
// colours, only when the raster or the colours changed. Main thread only.
//
// Where the display has OpenGL in hardware (or MANDRA_PRESENT=gl asks for it), the GPU does the
// lookup (host/gl_presenter.h) and only changed rows and changed colours are sent to it;
// MANDRA_PRESENT=cpu keeps to the CPU paths below.
//
// Where the window offers a 32-bit surface (X11 shared-memory images, the dummy driver), the
// entries are looked up straight into it and only the pixels that must change are converted and
// sent: those whose entries differ from what is shown and those whose entries' colours moved, by
// spans of rows gathered into a few rectangles (a thin curve across the screen costs its own
// neighbourhood, not the rows it crosses; new colours cost the pixels that show them).
// Otherwise a streaming texture of the software renderer takes the whole frame each time.
#pragma once
#include <cstdint>
#include <vector>

#include "host/engine_seam.h"
#include "host/gl_presenter.h"
#include "platform/present.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace mandra {

struct BoxPicture;

// Rows [first, first + count), columns [left, right), that changed, gathered into bands for the
// window update.
struct RowBand {
    int32_t first = 0;
    int32_t count = 0;
    int32_t left = 0;
    int32_t right = 0;
};
// Appends row (its changed columns [left, right)) to the last band when it follows it closely
// (rows in between are sent again rather than making one more request), widening the band's
// columns; else starts a new band.
void AddChangedRow(std::vector<RowBand>& bands, int32_t row, int32_t left, int32_t right, int32_t max_gap);

// Changed columns [left, right) of rows [top, bottom), sent as one rectangle; changed counts
// the pixels of the spans it was made of.
struct DirtyRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t changed = 0;
};
// Gathers the changed spans of rows, given top row first, into rectangles for the window update.
// A span joins a rectangle that ended at most 8 rows (kBandGapRows) above it and comes within
// kJoinColumns of it, as long as the rectangle stays no larger than kFreeArea or than the pixels
// of the spans it is made of (rows between them count as sent anyway); else it starts a new one.
class DirtyRects {
public:
    static constexpr int32_t kJoinColumns = 32;
    static constexpr int64_t kFreeArea = 64 * 64;

    void clear();
    void add_span(int32_t row, int32_t left, int32_t right);
    const std::vector<DirtyRect>& rects() const { return rects_; }
    int64_t area() const;

private:
    std::vector<DirtyRect> rects_;
    std::vector<size_t> open_;  // rectangles that rows to come may still join
    int32_t pruned_at_ = -1;
};

// The first index at which a and b differ, count when they are equal.
int32_t FirstDifference(const uint8_t* a, const uint8_t* b, int32_t count);
// One past the last index at which a and b differ, 0 when they are equal.
int32_t EndOfDifference(const uint8_t* a, const uint8_t* b, int32_t count);

class Presenter {
public:
    Presenter() = default;
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // foreign: a window lent by another program.
    bool open(SDL_Window* window, bool foreign);
    // Presents when the versions moved since the last present (or force); true when it drew.
    // Unchanged versions are still compared with what is shown now and then, so a long draw
    // inside one frame (a wipe) shows as it goes even while the colours stand still.
    bool present(const SaverEngine& engine, bool force);
    // The overlay's boxes, laid over every converted row (host/overlay_paint.h); a new version
    // shows again where the boxes were and are (the whole window on the GPU). nullptr: none.
    void set_boxes(const std::vector<BoxPicture>* boxes, uint32_t version) {
        boxes_ = boxes;
        boxes_version_ = version;
    }
    // Fills the window with black (the erase of a window whose display does not run).
    void fill_black();
    uint32_t presented_frames() const { return presented_; }
    bool on_gpu() const { return use_gl_; }
    // Rows and pixels sent by the last present that drew (for tests and figures).
    int32_t rows_sent() const { return rows_sent_; }
    int64_t pixels_sent() const { return pixels_sent_; }

    // Calls with unchanged versions between two comparisons with the shown picture.
    static constexpr uint32_t kIdleChecksEvery = 15;

private:
    bool present_to_surface(const FrameView& view, bool force, bool boxes_moved);
    bool present_with_renderer(const FrameView& view);
    bool present_with_gl(const FrameView& view, bool force);
    // The rows that differ from what is shown (all of them when all), copied into the shown
    // entries; bands_ says which.
    void collect_changed_rows(const FrameView& view, bool all);
    // The pixels of the window surface s whose entries differ from what is shown or whose
    // entries are recoloured, and those of box_changes (all of them when redraw_all), converted
    // through pixels with the boxes laid over them; dirty_ says where.
    void convert_rows(const FrameView& view, SDL_Surface& s, int32_t width, int32_t height, const uint32_t* pixels,
                      bool redraw_all, const EntrySet& recoloured, const std::vector<Rect>& box_changes, bool xrgb);

    SDL_Window* window_ = nullptr;
    // Surface path: what the window shows now, to find the rows that changed.
    bool use_surface_ = false;
    SDL_Surface* surface_seen_ = nullptr;
    int32_t surface_width_ = 0, surface_height_ = 0;
    std::vector<uint8_t> shown_entries_;
    ColourTable shown_colours_{};
    int32_t shown_width_ = 0, shown_height_ = 0;
    bool shown_valid_ = false;
    std::vector<RowBand> bands_;  // GPU path: the rows to upload
    DirtyRects dirty_;            // surface path: what to send
    std::vector<uint64_t> block_bits_;
    std::vector<uint32_t> block_masks_;
    // GPU path.
    bool use_gl_ = false;
    GlPresenter gl_;
    // Renderer path.
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int32_t texture_width_ = 0, texture_height_ = 0;

    const std::vector<BoxPicture>* boxes_ = nullptr;
    std::vector<Rect> box_areas_;  // where the boxes were laid over the surface last
    uint32_t boxes_version_ = 0, boxes_seen_ = 0;

    uint32_t raster_seen_ = 0, colours_seen_ = 0;
    bool seen_any_ = false;
    uint32_t idle_calls_ = 0;
    uint32_t presented_ = 0;
    int32_t rows_sent_ = 0;
    int64_t pixels_sent_ = 0;
};

}  // namespace mandra
