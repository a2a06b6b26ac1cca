// The ring-by-ring fill of the texture modules and the one-pixel edge images it outputs.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "modules/tiling.h"
#include "modules/texture_maths.h"

namespace mandra {

// ---- edge output ----

void ReportBufferFailure() { std::fputs("Could not allocate buffers\n", stderr); }

// Capacity is zeroed first and set last, so after a failure the put and stretch methods refuse
// every positive count. A longest edge of 1920 gives 1936 cells.
bool EdgeImages::allocate(int32_t longest_edge) {
    capacity_ = 0;
    // The upper bound also keeps the addition of 16 from overflowing.
    if (longest_edge < 1 || longest_edge > (1 << 24)) return false;
    const int32_t cells = longest_edge + 16;
    if (!row.allocate(cells, 1) || !column.allocate(1, cells)) return false;
    line.assign(static_cast<size_t>(cells), 0);
    edge.assign(static_cast<size_t>(cells), 0);
    capacity_ = cells;
    return true;
}

void EdgeImages::load_row(const uint8_t* values, int32_t count) {
    row.width = count;
    row.height = 1;
    row.pixels.resize(static_cast<size_t>(IndexImage::StrideFor(count)));
    std::memcpy(row.pixels.data(), values, static_cast<size_t>(count));
}

void EdgeImages::load_column(const uint8_t* values, int32_t count) {
    column.width = 1;
    column.height = count;
    column.pixels.resize(static_cast<size_t>(count) * 4);
    uint8_t* out = column.pixels.data();
    // A row one pixel wide takes a stride of four bytes, so value k goes to byte 4k: the third
    // value lands at 8.
    for (int32_t k = 0; k < count; ++k) out[static_cast<size_t>(k) * 4] = values[k];
}

void EdgeImages::put_row(FrameSurface& s, int32_t x, int32_t y, const uint8_t* values, int32_t count) {
    if (count <= 0 || count > capacity_) return;
    load_row(values, count);
    s.put_index_image(x, y, row);
}

void EdgeImages::put_column(FrameSurface& s, int32_t x, int32_t bottom, const uint8_t* values, int32_t count) {
    if (count <= 0 || count > capacity_) return;
    load_column(values, count);
    // Callers name the lowest pixel: bottom 99 with 100 values puts the image at y = 0.
    s.put_index_image(x, bottom - count + 1, column);
}

void EdgeImages::stretch_row(FrameSurface& s, int32_t x, int32_t y, int32_t length, const uint8_t* values,
                             int32_t count) {
    if (count <= 0 || count > capacity_ || length <= 0) return;
    load_row(values, count);
    s.stretch_index_image(x, y, length, 1, row, 0, 0, count, 1);
}

void EdgeImages::stretch_column(FrameSurface& s, int32_t x, int32_t bottom, int32_t length, const uint8_t* values,
                                int32_t count) {
    if (count <= 0 || count > capacity_ || length <= 0) return;
    load_column(values, count);
    s.stretch_index_image(x, bottom - length + 1, 1, length, column, 0, 0, 1, count);
}

// ---- ring fill ----

bool RingFill(FrameSurface& surface, RingBounds& ring, const RingFillSetup& setup, RingEdgePainter& painter) {
    const int32_t x_tiles = std::max(1, setup.x_tiles);
    const int32_t y_tiles = std::max(1, setup.y_tiles);
    const int32_t tile_w = setup.width / x_tiles;
    const int32_t tile_h = setup.height / y_tiles;

    // The caller's ring is in whole-surface coordinates and is scaled into one tile: with four
    // tiles across, 0..799 becomes 0..199.
    RingBounds drawn{ring.left / x_tiles, ring.top / y_tiles, ring.right / x_tiles, ring.bottom / y_tiles};
    RingBounds placed = drawn;  // the same ring in tile (0, 0), where replication measures from
    // The tile type may leave tile (0, 0) blank, so the ring is painted in a neighbour instead. A
    // single tile has no neighbour, and the ring is made empty so that the fill ends at once.
    if (!TileDrawn(0, 0, setup.tile_type)) {
        if (x_tiles > 1) {
            drawn.left += tile_w;
            drawn.right += tile_w;
        } else if (y_tiles > 1) {
            drawn.top += tile_h;
            drawn.bottom += tile_h;
        } else {
            drawn.left = drawn.right + 1;
        }
    }
    // Advances the caller's ring for the next call; drawn already holds this call's start.
    // Multiplying by the tile count offsets the division above: shrink 1 with four tiles turns
    // 0..799 into 4..795, which is 1..198 within the tile.
    ring.left += setup.shrink * x_tiles;
    ring.right -= setup.shrink * x_tiles;
    ring.top += setup.shrink * y_tiles;
    ring.bottom -= setup.shrink * y_tiles;

    for (int32_t pass = 0; pass < setup.rings_per_frame; ++pass) {
        // Tested before painting, so completion is reported by a pass that finds no ring left and
        // paints nothing itself.
        if (RingEmpty(drawn)) return true;
        painter.paint(drawn);
        if (x_tiles + y_tiles > 2) {
            ReplicateRing(surface, x_tiles, y_tiles, tile_w, tile_h, setup.tile_type, RingWidth(drawn), RingHeight(drawn),
                          drawn, placed);
        }
        ++drawn.left, ++drawn.top, --drawn.right, --drawn.bottom;
        ++placed.left, ++placed.top, --placed.right, --placed.bottom;
    }
    return false;
}

// ---- grow fill ----

RingBounds GrowRing(const GrowFillSetup& setup, int32_t rings) {
    const int32_t tw = setup.x_max / std::max(1, setup.x_tiles);
    const int32_t th = setup.y_max / std::max(1, setup.y_tiles);
    // Starts as a line in the middle of the tile, its ends inset by half the shorter side, so that
    // growth reaches the borders together. With tw = 99 and th = 199 it is x 49, y 49..150; after
    // 49 rings it covers 0..98 by 0..199.
    RingBounds r = tw <= th ? RingBounds{tw >> 1, tw >> 1, tw >> 1, th - (tw >> 1)}
                            : RingBounds{th >> 1, th >> 1, tw - (th >> 1), th >> 1};
    r.left -= rings;
    r.top -= rings;
    r.right += rings;
    r.bottom += rings;
    return r;
}

// The caller keeps rings between calls, and the next call rebuilds its position from that count;
// setting it to 0 starts again from the middle line.
bool GrowFill(FrameSurface& surface, int32_t& rings, const GrowFillSetup& setup, RingEdgePainter& painter) {
    const int32_t x_tiles = std::max(1, setup.x_tiles);
    const int32_t y_tiles = std::max(1, setup.y_tiles);
    const int32_t tw = setup.x_max / x_tiles;
    const int32_t th = setup.y_max / y_tiles;
    RingBounds placed = GrowRing(setup, rings);  // in tile (0, 0), where replication measures from
    RingBounds drawn = placed;
    if (!TileDrawn(0, 0, setup.tile_type)) {
        if (x_tiles > 1) {
            drawn.left += tw;
            drawn.right += tw;
        } else if (y_tiles > 1) {
            drawn.top += th;
            drawn.bottom += th;
        } else {
            placed.left = -1;  // no tile to draw: the texture is complete at once
        }
    }
    for (int32_t pass = 0; pass < setup.rings_per_frame; ++pass) {
        // Checks placed because drawn may sit in another tile, where its left or top can still be
        // positive once the texture has reached the border.
        if (placed.left < 0 || placed.top < 0) return true;
        painter.paint(drawn);
        if (x_tiles + y_tiles > 2) {
            ReplicateRing(surface, x_tiles, y_tiles, tw, th, setup.tile_type, RingWidth(drawn), RingHeight(drawn), drawn,
                          placed);
        }
        --drawn.left, --drawn.top, ++drawn.right, ++drawn.bottom;
        --placed.left, --placed.top, ++placed.right, ++placed.bottom;
        ++rings;
    }
    return false;
}

// ---- folded edges ----

void PutFoldedEdges(FrameSurface& surface, EdgeImages& e, const RingBounds& r, const FoldPeriods& p,
                    const FoldCopies& copies) {
    const int32_t w = RingWidth(r), h = RingHeight(r);
    // The caller must have filled the line up to index p.m. Sizes beyond the buffers and periods
    // below 1 draw nothing.
    if (w > e.capacity() || h > e.capacity() || p.m + 1 > e.capacity() || p.w < 1 || p.h < 1) return;
    const uint8_t* line = e.line.data();
    uint8_t* edge = e.edge.data();
    for (int32_t k = 0; k < w; ++k) edge[k] = line[FoldIndex(k, p.w)];
    e.put_row(surface, r.left, r.bottom, edge, w);
    // Reads back the row just put, shifted by the offsets in copies. With zero offsets the top
    // repeats the bottom and the right column repeats the left.
    surface.bit_blt(r.left + copies.top_to_x, r.top, w, 1, surface, r.left + copies.top_from_x, r.bottom);
    for (int32_t k = 0; k < h; ++k) edge[k] = line[FoldIndex(k, p.h)];
    e.put_column(surface, r.left, r.bottom, edge, h);
    surface.bit_blt(r.right, r.top, 1, h, surface, r.left + copies.right_from_x, r.top + copies.right_from_y);
}

}  // namespace mandra
