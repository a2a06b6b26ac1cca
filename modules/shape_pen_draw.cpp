#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "modules/shape_pen.h"

#include "modules/tiling.h"

namespace mandra {

void ShapePenSelect(ShapePen& pen, Colour colour) {
    if (pen.surface == nullptr) return;
    FrameSurface& s = *pen.surface;
    const int depth = pen.depth < kShapeLevels ? pen.depth : kShapeLevels - 1;
    if (pen.sides[depth] < 2) {
        const float w = pen.size[depth];
        s.select_pen(Pen::Solid(w > 0.0f ? static_cast<int32_t>(std::min(w, 100000.0f)) : 0, colour));
        return;
    }
    switch (pen.fill) {
        case 0:
            s.select_pen(Pen::Solid(0, Colour::Black()));
            s.select_brush(Brush::Solid(colour));
            break;
        case 1:
            s.select_pen(Pen::Solid(0, colour));
            s.select_brush(Brush::Solid(colour));
            break;
        default:
            s.select_pen(Pen::Solid(0, colour));
            s.select_brush(Brush::Null());
            break;
    }
}

void ShapePenRelease(ShapePen& pen) {
    if (pen.surface == nullptr) return;
    pen.surface->select_pen(Pen::StockBlack());
    pen.surface->select_brush(Brush::StockBlack());
}

namespace {

// The vertex offsets of every level of one stamp: a level's shapes differ only in their centres,
// so each level's sines are worked out once per stamp, not once per shape, and only when a shape
// that needs them is drawn.
struct StampLevels {
    Point offsets[kShapeLevels][256];
    int count[kShapeLevels];
    int known[kShapeLevels];  // offsets[level][0 .. known) are worked out
    // How far from its centre a shape of each level can reach, pen included: the sizes of that
    // level and all below it plus the innermost pen. Shapes wholly outside the clip are skipped.
    double reach[kShapeLevels];
    Rect clip;
    // Dots of the innermost level: once one dot has covered the whole clip rectangle in the pen's
    // colour, every later dot of the same call paints pixels that already hold that colour, so
    // they are left out (with the plain copy mode only; inverting would change them back).
    bool dots_may_cover = false;
    double dot_reach = 0.0;  // the dot pen's radius less a pixel's margin
    bool* covered = nullptr;
};

// Whether the dot at (x, y) paints every pixel of the clip rectangle: its four corners lie
// within the dot pen's radius (less a margin) of the dot, and a disc holds all that lies between.
bool DotCoversClip(const StampLevels& levels, int32_t x, int32_t y) {
    const Rect& c = levels.clip;
    const double r2 = levels.dot_reach * levels.dot_reach;
    for (const double cx : {static_cast<double>(c.left), static_cast<double>(c.right)}) {
        for (const double cy : {static_cast<double>(c.top), static_cast<double>(c.bottom)}) {
            const double dx = cx - x, dy = cy - y;
            if (dx * dx + dy * dy > r2) return false;
        }
    }
    return true;
}

// Offset i of a level, worked out on first use (with vertices 0 .. i - 1 before it).
Point LevelOffset(const ShapePen& pen, StampLevels& levels, int level, int i) {
    while (levels.known[level] <= i) {
        levels.offsets[level][levels.known[level]] = ShapePenOffset(pen, level, levels.known[level]);
        ++levels.known[level];
    }
    return levels.offsets[level][i];
}

bool OutsideClip(const StampLevels& levels, int level, int32_t x, int32_t y) {
    const double r = levels.reach[level];
    const Rect& c = levels.clip;
    return x + r < c.left || x - r >= c.right || y + r < c.top || y - r >= c.bottom;
}

bool Stopped(const ShapePen& pen) {
    return pen.running != nullptr && pen.running->load(std::memory_order_relaxed) == 0;
}

void DrawLevel(ShapePen& pen, StampLevels& levels, int level, int32_t x, int32_t y) {
    if (levels.covered != nullptr && *levels.covered) return;
    if (Stopped(pen)) return;
    if (OutsideClip(levels, level, x, y)) return;
    FrameSurface& s = *pen.surface;
    if (level == pen.depth && pen.sides[level] < 2) {
        s.line(x, y, x + 1, y + 1);
        if (levels.dots_may_cover && levels.covered != nullptr && DotCoversClip(levels, x, y)) *levels.covered = true;
        return;
    }
    const int n = levels.count[level];
    if (level < pen.depth) {
        for (int i = 0; i < n; ++i) {
            if (levels.covered != nullptr && *levels.covered) return;
            const Point v = ShapePenPlace(x, y, LevelOffset(pen, levels, level, i));
            DrawLevel(pen, levels, level + 1, v.x, v.y);
        }
        return;
    }
    Point v[256];
    for (int i = 0; i < n; ++i) v[i] = ShapePenPlace(x, y, LevelOffset(pen, levels, level, i));
    if (n == 2) {
        s.line(v[0].x, v[0].y, v[1].x, v[1].y);
    } else {
        s.polygon(v, n);
    }
}

// One stamp; *covered (kept by the caller across the stamps of one call) tells when the dots
// have covered the clip.
void StampShape(ShapePen& pen, int32_t x, int32_t y, bool* covered) {
    if (*covered || Stopped(pen)) return;
    if (pen.depth >= kShapeLevels) pen.depth = kShapeLevels - 1;
    StampLevels levels;
    // The innermost level's size is also the width of a dot pen; a pixel more covers round ends.
    double reach = std::fabs(static_cast<double>(pen.size[pen.depth])) + 2.0;
    for (int level = pen.depth; level >= 0; --level) {
        if (level < pen.depth) reach += std::fabs(static_cast<double>(pen.size[level])) + 1.0;
        levels.reach[level] = reach;
    }
    levels.clip = pen.surface->clip();
    // A shape wholly outside the clip draws nothing: its sines are not worked out either.
    if (OutsideClip(levels, 0, x, y)) return;
    for (int level = 0; level <= pen.depth; ++level) {
        levels.count[level] = pen.sides[level];
        levels.known[level] = 0;
    }
    // The pen the dots are drawn with is the one selected on the surface.
    const Pen& dot_pen = pen.surface->pen();
    levels.dots_may_cover = pen.sides[pen.depth] < 2 && pen.surface->rop2() == Rop2::CopyPen && !dot_pen.null &&
                            dot_pen.width > 4;
    levels.dot_reach = static_cast<double>(dot_pen.width) / 2.0 - 1.0;
    levels.covered = covered;
    DrawLevel(pen, levels, 0, x, y);
}

}  // namespace

void ShapePenStamp(ShapePen& pen, int32_t x, int32_t y) {
    if (pen.surface == nullptr) return;
    bool covered = false;
    StampShape(pen, x, y, &covered);
}

void ShapePenLine(ShapePen& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (pen.surface == nullptr) return;
    if (x1 == x2) x1 = x1 == INT32_MAX ? x1 - 1 : x1 + 1;
    if (pen.sides[0] < 2 && pen.depth == 0) {
        pen.surface->line(x1, y1, x2, y2);
        return;
    }
    const int64_t len = std::max(std::llabs(static_cast<int64_t>(x1) - x2), std::llabs(static_cast<int64_t>(y1) - y2));
    if (len > kLongestStampedLine) return;
    const ShapePen saved = pen;
    pen.counter = 0;
    const float per_line = static_cast<float>(len) / static_cast<float>(pen.spacing);
    for (float& r : pen.rate) r /= per_line;
    bool covered = false;
    FrameSurface::line_dda(x2, y2, x1, y1, [&pen, &covered](int32_t x, int32_t y) {
        if (pen.counter == 0) {
            StampShape(pen, x, y, &covered);
            for (int k = 0; k < kShapeLevels; ++k) pen.phase[k] += pen.rate[k];
        }
        pen.counter = pen.counter == pen.spacing ? 0 : pen.counter + 1;
    });
    pen = saved;
}

void ShapePenTiledLine(const ShapePen& pen, const TileGrid& grid, Point end1, Point end2) {
    ShapePen copy = pen;
    const int32_t halves = (grid.columns + grid.rows) / 2;
    for (float& r : copy.rate) r /= static_cast<float>(halves < 1 ? 1 : halves);
    const Point a = ScaleToTile(end1, grid);
    const Point b = ScaleToTile(end2, grid);
    ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
        const Point pa = PlaceInTile(a, c, r, grid);
        const Point pb = PlaceInTile(b, c, r, grid);
        ShapePenLine(copy, pa.x, pa.y, pb.x, pb.y);
    });
}

}  // namespace mandra
