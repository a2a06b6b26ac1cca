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
// so each level's sines are worked out once per stamp, not once per shape.
struct StampLevels {
    Point offsets[kShapeLevels][256];
    int count[kShapeLevels];
    // How far from its centre a shape of each level can reach, pen included: the sizes of that
    // level and all below it plus the innermost pen. Shapes wholly outside the clip are skipped.
    double reach[kShapeLevels];
    Rect clip;
};

bool OutsideClip(const StampLevels& levels, int level, int32_t x, int32_t y) {
    const double r = levels.reach[level];
    const Rect& c = levels.clip;
    return x + r < c.left || x - r >= c.right || y + r < c.top || y - r >= c.bottom;
}

void DrawLevel(ShapePen& pen, const StampLevels& levels, int level, int32_t x, int32_t y) {
    if (OutsideClip(levels, level, x, y)) return;
    FrameSurface& s = *pen.surface;
    if (level == pen.depth && pen.sides[level] < 2) {
        s.line(x, y, x + 1, y + 1);
        return;
    }
    Point v[256];
    const int n = levels.count[level];
    for (int i = 0; i < n; ++i) v[i] = ShapePenPlace(x, y, levels.offsets[level][i]);
    if (level < pen.depth) {
        for (int i = 0; i < n; ++i) DrawLevel(pen, levels, level + 1, v[i].x, v[i].y);
        return;
    }
    if (n == 2) {
        s.line(v[0].x, v[0].y, v[1].x, v[1].y);
    } else {
        s.polygon(v, n);
    }
}

}  // namespace

void ShapePenStamp(ShapePen& pen, int32_t x, int32_t y) {
    if (pen.surface == nullptr) return;
    if (pen.depth >= kShapeLevels) pen.depth = kShapeLevels - 1;
    StampLevels levels;
    for (int level = 0; level <= pen.depth; ++level) levels.count[level] = ShapePenOffsets(pen, level, levels.offsets[level]);
    // The innermost level's size is also the width of a dot pen; a pixel more covers round ends.
    double reach = std::fabs(static_cast<double>(pen.size[pen.depth])) + 2.0;
    for (int level = pen.depth; level >= 0; --level) {
        if (level < pen.depth) reach += std::fabs(static_cast<double>(pen.size[level])) + 1.0;
        levels.reach[level] = reach;
    }
    levels.clip = pen.surface->clip();
    DrawLevel(pen, levels, 0, x, y);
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
    FrameSurface::line_dda(x2, y2, x1, y1, [&pen](int32_t x, int32_t y) {
        if (pen.counter == 0) {
            ShapePenStamp(pen, x, y);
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
