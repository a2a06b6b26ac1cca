#include "host/presenter.h"

#include "platform/race_annotations.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/overlay_paint.h"

namespace mandra {

namespace {

// Rows closer than this to the band before are sent with it: one request less is worth more
// than a few rows less.
constexpr int32_t kBandGapRows = 8;
// Beyond this many bands or rectangles the whole window is sent in one request.
constexpr size_t kMaxBands = 64;
constexpr size_t kMaxRects = 256;
// A row's span of pixels to show again ends where this many blocks with none follow.
constexpr int32_t kSpanGapBlocks = 4;
// Spans this long or longer are written past the caches.
constexpr int32_t kStreamedSpanPixels = 64;

}  // namespace

void AddChangedRow(std::vector<RowBand>& bands, int32_t row, int32_t left, int32_t right, int32_t max_gap) {
    if (!bands.empty()) {
        RowBand& last = bands.back();
        const int32_t end = last.first + last.count;
        if (row >= end && row - end <= max_gap) {
            last.count = row - last.first + 1;
            last.left = std::min(last.left, left);
            last.right = std::max(last.right, right);
            return;
        }
    }
    bands.push_back(RowBand{row, 1, left, right});
}

void DirtyRects::clear() {
    rects_.clear();
    open_.clear();
    pruned_at_ = -1;
}

void DirtyRects::add_span(int32_t row, int32_t left, int32_t right) {
    // Rectangles that ended too far above are closed for good.
    if (row != pruned_at_) {
        std::erase_if(open_, [&](size_t i) { return rects_[i].bottom + kBandGapRows < row; });
        pruned_at_ = row;
    }
    const int64_t width = right - left;
    for (size_t i : open_) {
        DirtyRect& r = rects_[i];
        if (left > r.right + kJoinColumns || right + kJoinColumns < r.left) continue;
        const int32_t l = std::min(r.left, left), rt = std::max(r.right, right), bottom = std::max(r.bottom, row + 1);
        const int64_t area = static_cast<int64_t>(rt - l) * (bottom - r.top);
        if (area > kFreeArea && area > r.changed + width) continue;
        r.left = l;
        r.right = rt;
        r.bottom = bottom;
        r.changed += width;
        return;
    }
    rects_.push_back(DirtyRect{left, row, right, row + 1, width});
    open_.push_back(rects_.size() - 1);
}

int64_t DirtyRects::area() const {
    int64_t a = 0;
    for (const DirtyRect& r : rects_) a += static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
    return a;
}

int32_t FirstDifference(const uint8_t* a, const uint8_t* b, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t x = 0, y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < count && a[i] == b[i]) ++i;
    return i;
}

int32_t EndOfDifference(const uint8_t* a, const uint8_t* b, int32_t count) {
    int32_t end = count;
    for (; end >= 8; end -= 8) {
        uint64_t x = 0, y = 0;
        std::memcpy(&x, a + end - 8, 8);
        std::memcpy(&y, b + end - 8, 8);
        if (x != y) break;
    }
    while (end > 0 && a[end - 1] == b[end - 1]) --end;
    return end;
}

Presenter::~Presenter() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

bool Presenter::open(SDL_Window* window, bool foreign) {
    window_ = window;
    const char* mode = std::getenv("MANDRA_PRESENT");
    const bool cpu_only = mode != nullptr && std::strcmp(mode, "cpu") == 0;
    const bool gl_asked = mode != nullptr && std::strcmp(mode, "gl") == 0;
    if (!cpu_only && (gl_asked || HardwareGlAvailable(window)) && gl_.open(window)) {
        use_gl_ = true;
        return true;
    }
    // A user's SDL_RENDER_DRIVER chooses the renderer for a window of our own.
    const bool user_choice = !foreign && std::getenv("SDL_RENDER_DRIVER") != nullptr;
    if (!user_choice) {
        SDL_Surface* s = SDL_GetWindowSurface(window);
        if (s != nullptr && s->format->BytesPerPixel == 4) {
            use_surface_ = true;
            return true;
        }
    }
    // The colours are looked up on the CPU anyway and the texture is shown 1:1, so the software
    // renderer costs least (a GL renderer without a GPU costs many times the drawing).
    renderer_ = SDL_CreateRenderer(window, -1, user_choice ? 0 : SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr && user_choice) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer_ != nullptr;
}

void Presenter::fill_black() {
    if (use_gl_) {
        gl_.fill_black();
        shown_valid_ = false;
    } else if (use_surface_) {
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (s != nullptr) {
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
            SDL_UpdateWindowSurface(window_);
        }
        shown_valid_ = false;
    } else if (renderer_ != nullptr) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }
    seen_any_ = false;  // the next present draws the raster again
}

bool Presenter::present(const SaverEngine& engine, bool force) {
    if (!use_gl_ && !use_surface_ && renderer_ == nullptr) return false;
    const FrameView view = engine.view();
    if (view.entries == nullptr || view.colours == nullptr || view.width <= 0 || view.height <= 0) return false;
    const bool boxes_moved = boxes_version_ != boxes_seen_;
    boxes_seen_ = boxes_version_;
    const uint32_t raster = engine.raster_version();
    const uint32_t colours = engine.colour_version();
    const bool moved = !seen_any_ || raster != raster_seen_ || colours != colours_seen_;
    if (!force && !moved && !boxes_moved) {
        // The renderer path sends whole frames, so it only draws when a version moved.
        if ((!use_surface_ && !use_gl_) || ++idle_calls_ < kIdleChecksEvery) return false;
    }
    idle_calls_ = 0;
    // The frame is read while the render and palette threads write it (scripts/tsan.supp).
    const IntendedRacingReads racing;
    // New boxes: on the GPU everything again (cheap there); on a surface only where boxes were
    // and are.
    const bool drew = use_gl_        ? present_with_gl(view, force || boxes_moved)
                      : use_surface_ ? present_to_surface(view, force, boxes_moved)
                                     : present_with_renderer(view);
    raster_seen_ = raster;
    colours_seen_ = colours;
    seen_any_ = true;
    if (drew) ++presented_;
    return drew;
}

bool Presenter::present_to_surface(const FrameView& view, bool force, bool boxes_moved) {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (s == nullptr || s->format->BytesPerPixel != 4) return false;
    // A resized window gets a surface anew (possibly at the same address).
    if (s != surface_seen_ || s->w != surface_width_ || s->h != surface_height_ || view.width != shown_width_ ||
        view.height != shown_height_) {
        shown_valid_ = false;
    }
    surface_seen_ = s;
    surface_width_ = s->w;
    surface_height_ = s->h;
    // One copy of the colours, so that one present shows one palette even while it changes.
    const ColourTable table = *view.colours;
    const bool redraw_all = force || !shown_valid_;
    // A new palette shows again only the pixels whose entries' colours moved.
    const EntrySet recoloured = redraw_all ? EntrySet{} : ChangedEntries(table, shown_colours_);
    ColourTable pixels;
    for (size_t e = 0; e < pixels.size(); ++e) {
        const uint32_t c = table[e];
        pixels[e] = SDL_MapRGB(s->format, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c));
    }
    const bool xrgb = s->format->Rmask == 0xFF0000 && s->format->Gmask == 0xFF00 && s->format->Bmask == 0xFF;
    const int32_t width = std::min(view.width, s->w);
    const int32_t height = std::min(view.height, s->h);
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
    if (!shown_valid_) {
        // Around a frame smaller than the window: black.
        if (s->w > view.width || s->h > view.height) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        shown_entries_.assign(static_cast<size_t>(view.width) * static_cast<size_t>(view.height), 0);
    }
    // Where boxes were and are now, every pixel again (the boxes change only with their version).
    std::vector<Rect> box_changes;
    if (boxes_moved) {
        box_changes = box_areas_;
        box_areas_.clear();
        if (boxes_ != nullptr)
            for (const BoxPicture& b : *boxes_) box_areas_.push_back(Rect{b.x, b.y, b.x + b.width, b.y + b.height});
        box_changes.insert(box_changes.end(), box_areas_.begin(), box_areas_.end());
    }
    convert_rows(view, *s, width, height, pixels.data(), redraw_all, recoloured, box_changes, xrgb);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    const bool whole = !shown_valid_ || redraw_all || dirty_.rects().size() > kMaxRects ||
                       dirty_.area() * 4 >= static_cast<int64_t>(width) * height * 3;
    shown_colours_ = table;
    shown_width_ = view.width;
    shown_height_ = view.height;
    shown_valid_ = true;
    if (whole) {
        rows_sent_ = s->h;
        pixels_sent_ = static_cast<int64_t>(s->w) * s->h;
        return SDL_UpdateWindowSurface(window_) == 0;
    }
    if (dirty_.rects().empty()) return false;
    std::vector<SDL_Rect> rects;
    rects.reserve(dirty_.rects().size());
    rows_sent_ = 0;
    pixels_sent_ = 0;
    for (const DirtyRect& r : dirty_.rects()) {
        rects.push_back(SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top});
        rows_sent_ += r.bottom - r.top;
        pixels_sent_ += static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
    }
    return SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size())) == 0;
}

void Presenter::convert_rows(const FrameView& view, SDL_Surface& s, int32_t width, int32_t height,
                             const uint32_t* pixels, bool redraw_all, const EntrySet& recoloured,
                             const std::vector<Rect>& box_changes, bool xrgb) {
    dirty_.clear();
    const bool boxes = boxes_ != nullptr && !boxes_->empty() && xrgb;
    // Every row of a large frame: stores that bypass the caches, and no comparing (not where the
    // boxes are laid over the rows afterwards: those are read back).
    const bool stream = redraw_all && !boxes && static_cast<int64_t>(width) * height * 4 >= kStreamingFrameBytes;
    block_bits_.resize(static_cast<size_t>(RowBlockWords(width)));
    block_masks_.resize(static_cast<size_t>(width + kRowBlockEntries - 1) / kRowBlockEntries);
    bool streamed = stream;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = view.entries + static_cast<size_t>(y) * static_cast<size_t>(view.stride);
        uint8_t* shown = shown_entries_.data() + static_cast<size_t>(y) * static_cast<size_t>(view.width);
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s.pixels) + static_cast<size_t>(y) * s.pitch);
        // The render thread may be drawing this row: the copy is converted, which is what is
        // shown; whatever changes after the copy differs from it next time.
        auto show = [&](int32_t left, int32_t right) {
            std::memcpy(shown + left, row + left, static_cast<size_t>(right - left));
            // A long span goes out with stores that bypass the caches, widened to whole cache
            // lines of the surface (the pixels it takes along show what they show already).
            if (!stream && !boxes && right - left >= kStreamedSpanPixels) {
                const auto line_offset = [](const uint32_t* p) {
                    return static_cast<int32_t>((reinterpret_cast<uintptr_t>(p) & 63) / 4);
                };
                const int32_t l = std::max(0, left - line_offset(out + left));
                const int32_t r = std::min(width, right + (16 - line_offset(out + right)) % 16);
                ConvertRowToXrgb(shown + l, r - l, pixels, out + l, true);
                streamed = true;
                return;
            }
            ConvertRowToXrgb(shown + left, right - left, pixels, out + left, stream);
            // The boxes (host/overlay_paint.h) over the converted columns, before the rows are sent.
            if (boxes) CompositeBoxRow(*boxes_, y, left, right, out);
        };
        if (redraw_all) {
            show(0, width);
            continue;
        }
        for (const Rect& r : box_changes) {
            const int32_t left = std::max(0, r.left), right = std::min(width, r.right);
            if (y < r.top || y >= r.bottom || left >= right) continue;
            show(left, right);
            dirty_.add_span(y, left, right);
        }
        if (!MarkBlocksToShow(row, shown, width, recoloured, block_bits_.data(), block_masks_.data())) continue;
        // Runs of marked blocks that fewer than kSpanGapBlocks unmarked ones part, each shown from
        // its first to its last pixel to show again.
        auto show_span = [&](int32_t first_block, int32_t last_block) {
            const int32_t left = first_block * kRowBlockEntries + __builtin_ctz(block_masks_[first_block]);
            const int32_t right = last_block * kRowBlockEntries + 32 - __builtin_clz(block_masks_[last_block]);
            show(left, right);
            dirty_.add_span(y, left, right);
        };
        int32_t span_first = -1, span_last = -1;
        for (int32_t w = 0; w < RowBlockWords(width); ++w) {
            for (uint64_t bits = block_bits_[static_cast<size_t>(w)]; bits != 0; bits &= bits - 1) {
                const int32_t b = 64 * w + __builtin_ctzll(bits);
                if (span_first >= 0 && b - span_last > kSpanGapBlocks) {
                    show_span(span_first, span_last);
                    span_first = -1;
                }
                if (span_first < 0) span_first = b;
                span_last = b;
            }
        }
        show_span(span_first, span_last);
    }
    if (streamed) FinishStreamedRows();
}

void Presenter::collect_changed_rows(const FrameView& view, bool all) {
    bands_.clear();
    for (int32_t y = 0; y < view.height; ++y) {
        const uint8_t* row = view.entries + static_cast<size_t>(y) * static_cast<size_t>(view.stride);
        uint8_t* shown = shown_entries_.data() + static_cast<size_t>(y) * static_cast<size_t>(view.width);
        int32_t left = 0, right = view.width;
        if (!all) {
            left = FirstDifference(row, shown, view.width);
            if (left >= view.width) continue;
            right = EndOfDifference(row, shown, view.width);
        }
        std::memcpy(shown + left, row + left, static_cast<size_t>(right - left));
        AddChangedRow(bands_, y, left, right, kBandGapRows);
    }
}

bool Presenter::present_with_gl(const FrameView& view, bool force) {
    const bool resized = !shown_valid_ || view.width != shown_width_ || view.height != shown_height_;
    if (resized) shown_entries_.assign(static_cast<size_t>(view.width) * static_cast<size_t>(view.height), 0);
    // One copy of the colours and of the rows, so that one present shows one state of each.
    const ColourTable table = *view.colours;
    const bool recolour = force || resized || table != shown_colours_;
    collect_changed_rows(view, resized || force);
    shown_colours_ = table;
    shown_width_ = view.width;
    shown_height_ = view.height;
    shown_valid_ = true;
    if (!recolour && bands_.empty()) return false;
    const FrameView shown{shown_entries_.data(), view.width, view.height, view.width, &shown_colours_};
    const bool whole = resized || force || bands_.size() > kMaxBands;
    rows_sent_ = 0;
    pixels_sent_ = 0;
    for (const RowBand& b : bands_) {
        rows_sent_ += b.count;
        pixels_sent_ += static_cast<int64_t>(view.width) * b.count;
    }
    return gl_.present(shown, table, recolour, whole, bands_, boxes_, force);
}

bool Presenter::present_with_renderer(const FrameView& view) {
    if (texture_ == nullptr || texture_width_ != view.width || texture_height_ != view.height) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, view.width,
                                     view.height);
        if (texture_ == nullptr) return false;
        texture_width_ = view.width;
        texture_height_ = view.height;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
    alignas(64) const ColourTable table = *view.colours;
    for (int32_t y = 0; y < view.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch);
        ConvertRowToXrgb(view.entries + static_cast<size_t>(y) * view.stride, view.width, table.data(), row, false);
        if (boxes_ != nullptr) CompositeBoxRow(*boxes_, y, 0, view.width, row);
    }
    SDL_UnlockTexture(texture_);
    const SDL_Rect dest{0, 0, view.width, view.height};
    int output_width = 0, output_height = 0;
    SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
    if (output_width > view.width || output_height > view.height) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    SDL_RenderPresent(renderer_);
    rows_sent_ = view.height;
    pixels_sent_ = static_cast<int64_t>(view.width) * view.height;
    return true;
}

}  // namespace mandra
