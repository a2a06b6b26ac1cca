// The common controls that say how often, how many times and where a module draws: the draw
// gate, tiles (which are drawn, which are mirrored, whole-tile and ring replication), point
// rotation for symmetry, and the Duration deadline.
//
// Everything here is plain geometry except the three functions that take a FrameSurface
// (ReplicateTiles, ReplicateRing, ClipToTile); their copy plans are exposed as visitors
// (ForEachTileCopy, ForEachRingCopy) so the geometry can be checked without a raster.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "core/frame_surface.h"

namespace mandra {

struct EngineContext;
struct Module;

// Slots of the common controls in every module type that offers them.
constexpr int kSlotDuration = 8;
constexpr int kSlotXTiling = 10;
constexpr int kSlotYTiling = 11;
constexpr int kSlotTileType = 12;
constexpr int kSlotClipTiles = 13;
constexpr int kSlotSymmetry = 14;
constexpr int kSlotSweep = 15;
constexpr int kSlotDrawStart = 30;
constexpr int kSlotDrawStop = 31;

// The widest tiling any module accepts; larger values (a damaged display) are treated as this.
constexpr int32_t kMaxTiling = 20;

// ---- Draw gate -------------------------------------------------------------------------------

// The level that the gate compares with the window moves the one gate phase of the context:
// the overall volume (sense 10) while sound arrives, else a slow oscillation (sense 3). Every call
// of every module moves it on. With start <= stop the gate is open for start <= level <= stop;
// with stop < start the window wraps round: open unless stop < level < start.
bool DrawGateOpen(EngineContext& ctx, int32_t draw_start, int32_t draw_stop);
// The same with the module's own "Draw Start" (slot 30) and "Draw Stop" (slot 31) values.
bool DrawGateOpen(EngineContext& ctx, const Module& m);

// ---- Tile rules ------------------------------------------------------------------------------
//
// Tile Type | tiles drawn   | odd columns mirrored | odd rows mirrored
//    0      | all           | yes                  | yes
//    1      | c + r odd     | yes                  | yes
//    2      | c + r even    | yes                  | yes
//    3      | all           | no                   | no
//    4      | all           | no                   | yes
//    5      | all           | yes                  | no
// Any other value draws all tiles and mirrors both ways.
bool TileDrawn(int32_t column, int32_t row, int32_t tile_type);
bool MirrorColumns(int32_t tile_type);
bool MirrorRows(int32_t tile_type);

// A module's tile grid for one frame: tile size = frame size / tiling (integer division).
// Tilings below 1 count as 1, above kMaxTiling as kMaxTiling.
struct TileGrid {
    int32_t columns = 1;
    int32_t rows = 1;
    int32_t tile_width = 0;
    int32_t tile_height = 0;
    int32_t tile_type = 0;
};
TileGrid MakeTileGrid(int32_t frame_width, int32_t frame_height, int32_t x_tiling, int32_t y_tiling,
                      int32_t tile_type);

// Tile placement of figure points (the geometric modules): a point of the whole-frame figure is
// first scaled down to one tile, (x / columns, y / rows) truncating, then placed in tile (c, r):
// x = (c + 1) * tile_width - x' in a mirrored column, else c * tile_width + x'; y likewise.
inline Point ScaleToTile(Point p, const TileGrid& g) { return Point{p.x / g.columns, p.y / g.rows}; }
inline Point PlaceInTile(Point scaled, int32_t column, int32_t row, const TileGrid& g) {
    const bool mx = (column & 1) != 0 && MirrorColumns(g.tile_type);
    const bool my = (row & 1) != 0 && MirrorRows(g.tile_type);
    return Point{mx ? (column + 1) * g.tile_width - scaled.x : column * g.tile_width + scaled.x,
                 my ? (row + 1) * g.tile_height - scaled.y : row * g.tile_height + scaled.y};
}
// The rectangle of tile (c, r), right and bottom exclusive.
inline Rect TileRect(int32_t column, int32_t row, const TileGrid& g) {
    return Rect{column * g.tile_width, row * g.tile_height, (column + 1) * g.tile_width, (row + 1) * g.tile_height};
}
// Calls visit(c, r) for every tile the Tile Type draws, row by row, columns left to right.
template <typename Visit>
void ForEachDrawnTile(const TileGrid& g, Visit&& visit) {
    for (int32_t r = 0; r < g.rows; ++r) {
        for (int32_t c = 0; c < g.columns; ++c) {
            if (TileDrawn(c, r, g.tile_type)) visit(c, r);
        }
    }
}
// Clip Tiles: clips the surface to tile (c, r). The caller calls ResetClip after the tile.
void ClipToTile(FrameSurface& surface, int32_t column, int32_t row, const TileGrid& g);

// ---- Whole-tile and ring replication (the raster modules) ------------------------------------

// One stretched copy within the surface; a negative destination extent mirrors the copy, anchored
// at its far pixel: (x, -w) covers x - w + 1 .. x.
struct TileCopy {
    int32_t dx, dy, dw, dh;
    int32_t sx, sy, sw, sh;
};

// The source tile of a replication: tile (1, 0) at x = tile_width when the Tile Type is 1 and
// there are at least two columns (with Tile Type 1 tile (0, 0) is not drawn), else tile (0, 0).
int32_t ReplicationSourceX(int32_t columns, int32_t tile_width, int32_t tile_type);

// The copies of ReplicateTiles in the order they are made: every drawn tile other than the
// source receives the source rectangle, mirrored per the tile rules. With Tile Type 1 and a single
// column the type counts as 2. The source's copy onto itself (a no-op) is left out.
template <typename Visit>
void ForEachTileCopy(int32_t columns, int32_t rows, int32_t tw, int32_t th, int32_t tile_type, Visit&& visit) {
    if (columns < 1 || rows < 1 || tw <= 0 || th <= 0) return;
    if (tile_type == 1 && columns == 1) tile_type = 2;
    const int32_t sx = ReplicationSourceX(columns, tw, tile_type);
    bool first = true;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            if (!TileDrawn(c, r, tile_type)) continue;
            const bool is_first = first;
            first = false;
            if (is_first && tile_type == 1) continue;
            const bool mx = (c & 1) != 0 && MirrorColumns(tile_type);
            const bool my = (r & 1) != 0 && MirrorRows(tile_type);
            TileCopy copy{mx ? c * tw + tw - 1 : c * tw, my ? (r + 1) * th - 1 : r * th, mx ? -tw : tw,
                          my ? -th : th, sx, 0, tw, th};
            if (copy.dx == sx && copy.dy == 0 && copy.dw == tw && copy.dh == th) continue;
            visit(copy);
        }
    }
}
// Copies the picture of the source tile into every other drawn tile.
void ReplicateTiles(FrameSurface& surface, int32_t columns, int32_t rows, int32_t tile_width, int32_t tile_height,
                    int32_t tile_type);

// A ring of one-pixel edges, all four coordinates inclusive.
struct RingBounds {
    int32_t left, top, right, bottom;
};

// The edge copies of ReplicateRing in the order they are made. source is the ring as drawn in the
// source tile, origin the same ring placed in tile (0, 0). For each drawn tile (the first drawn
// one is skipped when source.left != 0, since that one is the source) the tile's top row, bottom
// row, left column and right column are copied from the source's edges: from the opposite edge
// in a mirrored direction, and reversed (negative extent anchored at the far end) along it.
template <typename Visit>
void ForEachRingCopy(int32_t columns, int32_t rows, int32_t tw, int32_t th, int32_t tile_type,
                     const RingBounds& s, const RingBounds& d, Visit&& visit) {
    if (rows < 1 || columns < 1) return;
    const int32_t w = s.right - s.left + 1;
    const int32_t h = s.bottom - s.top + 1;
    if (w <= 0 || h <= 0) return;
    bool skip = s.left != 0;
    bool first = true;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            if (!TileDrawn(c, r, tile_type)) continue;
            if (first) {
                first = false;
                if (skip) {
                    skip = false;
                    continue;
                }
            }
            const int32_t x0 = d.left + c * tw;
            const int32_t y0 = d.top + r * th;
            const int32_t xr = x0 + (d.right - d.left);
            const int32_t yb = y0 + (d.bottom - d.top);
            const bool mx = (c & 1) != 0 && MirrorColumns(tile_type);
            const bool my = (r & 1) != 0 && MirrorRows(tile_type);
            const int32_t top_src = my ? s.bottom : s.top;
            const int32_t bottom_src = my ? s.top : s.bottom;
            const int32_t left_src = mx ? s.right : s.left;
            const int32_t right_src = mx ? s.left : s.right;
            // Rows: reversed left-right when mirrored in x.
            visit(TileCopy{mx ? x0 + w - 1 : x0, y0, mx ? -w : w, 1, s.left, top_src, w, 1});
            visit(TileCopy{mx ? x0 + w - 1 : x0, yb, mx ? -w : w, 1, s.left, bottom_src, w, 1});
            // Columns: reversed top-bottom when mirrored in y.
            visit(TileCopy{x0, my ? y0 + h - 1 : y0, 1, my ? -h : h, left_src, s.top, 1, h});
            visit(TileCopy{xr, my ? y0 + h - 1 : y0, 1, my ? -h : h, right_src, s.top, 1, h});
        }
    }
}
// Copies the four edges of a ring just drawn in the source tile into every other drawn tile.
// ring_width and ring_height are accepted for the callers' sake; the edges' extents come from source.
void ReplicateRing(FrameSurface& surface, int32_t columns, int32_t rows, int32_t tile_width, int32_t tile_height,
                   int32_t tile_type, int32_t ring_width, int32_t ring_height, const RingBounds& source,
                   const RingBounds& origin);

// ---- Rotation and symmetry -------------------------------------------------------------------

// cos and sin of one angle in extended precision, for rotating many points by the same angle.
struct Rotation {
    long double cos_a = 1.0L;
    long double sin_a = 0.0L;
    static Rotation Of(double angle);
};
// Rotates an integer point about the origin: x' = trunc(x cos a + y sin a), y' = trunc(y cos a - x sin a).
// y grows downwards, so a positive angle turns the point anticlockwise on screen.
Point RotatePoint(Point p, const Rotation& rot);
Point RotatePoint(Point p, double angle);
// p taken relative to centre, rotated, moved back.
// Damaged figures can lie anywhere: the sums saturate instead of overflowing.
inline int32_t SaturatedSum(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}
inline Point RotateAbout(Point p, Point centre, const Rotation& rot) {
    const Point r = RotatePoint(Point{SaturatedSum(int64_t{p.x} - centre.x), SaturatedSum(int64_t{p.y} - centre.y)}, rot);
    return Point{SaturatedSum(int64_t{r.x} + centre.x), SaturatedSum(int64_t{r.y} + centre.y)};
}

// The angle between symmetric copies: sweep * 0.0027777778 * 6.283 / symmetry in single
// precision (a slightly short turn at sweep 360). Copy k is turned by k * step.
// Symmetry below 1 counts as 1.
float SymmetryStep(int32_t symmetry, int32_t sweep);
// The symmetry centre of a module with "X Center" and "Y Center" controls (percent of the frame).
inline Point SymmetryCentre(int32_t x_center, int32_t y_center, int32_t frame_width, int32_t frame_height) {
    return Point{static_cast<int32_t>(static_cast<int64_t>(x_center) * frame_width / 100),
                 static_cast<int32_t>(static_cast<int64_t>(y_center) * frame_height / 100)};
}
// The centre of modules without them.
inline Point FrameCentre(int32_t frame_width, int32_t frame_height) {
    return Point{frame_width / 2, frame_height / 2};
}

// ---- Duration --------------------------------------------------------------------------------

// The tick at which a module started now with "Duration" seconds restarts. A negative duration
// counts as 0; spans beyond what the wrapping tick count can order (about 24 days) are capped.
Tick DurationEnd(Tick now, int32_t duration_seconds);
// True once the tick count has passed end.
inline bool DurationPassed(Tick now, Tick end) { return TickAfter(now, end); }

}  // namespace mandra
