/*
 * Blackens the frame step by step when its time has come, then clears it. DrawWipe checks the
 * clock and calls RunWipe, which blocks until the wipe ends; InitializeWipe then rereads the
 * controls and sets the next time. WipeSteps produces the corners of each step in whole-frame
 * coordinates and hands them to a callback, which paints them into the tiles through PaintWipeQuad
 * and waits in PaceStep. That callback's false result, given once the engine stops running, ends
 * the steps early. AllocateWipe has to come before InitializeWipe, because it creates the state
 * and takes the frame size.
 */
#include "modules/wipe.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

struct WipeState {
    int32_t w6, h6;          // frame size plus the overreach, fixed at allocate
    int32_t half_w, half_h;  // fixed at allocate
    int32_t type;
    int32_t xs, ys;
    int32_t speed;
    int32_t x_tiling, y_tiling, tile_type;
    Tick next_time;
    // Runs on from one wipe to the next, so the pattern of pauses continues where the last wipe
    // left it.
    uint32_t pace_counter;  // starts at 0 when allocated, never reset
};

// The limits of the two steps and of Speed match kMaxStep and kMaxSpeed, to which InitializeWipe
// clamps the values again.
const ControlDef kWipeControls[] = {
    {.slot = kWipeSlotType, .name = "Type", .limit_lo = 0, .limit_hi = 3, .value = 0, .animatable = 0, .store_number = 0, .source = kSourceRandom},
    {.slot = kWipeSlotXStep, .name = "X Step", .limit_lo = 1, .limit_hi = 100, .value = 8, .animatable = 0, .store_number = 1, .source = kSourceRandom, .range_lo = 1, .range_hi = 10},
    {.slot = kWipeSlotYStep, .name = "Y Step", .limit_lo = 1, .limit_hi = 100, .value = 8, .animatable = 0, .store_number = 2, .source = kSourceRandom, .range_lo = 1, .range_hi = 10},
    {.slot = kWipeSlotSpeed, .name = "Speed", .limit_lo = 1, .limit_hi = 64, .value = 6, .animatable = 0, .store_number = 3},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 0, .limit_hi = 1000, .value = 20, .animatable = 0, .store_number = 8},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 4, .animatable = 0, .store_number = 10, .source = kSourceRandom, .range_lo = 3, .range_hi = 8},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 4, .animatable = 0, .store_number = 11, .source = kSourceRandom, .range_lo = 3, .range_hi = 8},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 3, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

constexpr int32_t kMaxSpeed = 64;
constexpr int32_t kMaxStep = 100;

WipeState* StateOf(Module* m) { return static_cast<WipeState*>(m->state); }

int32_t DefineWipeControls(Module* m) {
    DefineControls(*m, kWipeControls);
    return 0;
}

int32_t AllocateWipe(Module* m) {
    WipeState* st = StateOf(m);
    if (st == nullptr) {
        st = new (std::nothrow) WipeState{};
        m->state = st;
        if (st == nullptr) return 0;
    } else {
        *st = WipeState{};
    }
    // The size is read here and not in InitializeWipe, so a changed frame size takes effect with
    // the next allocate. A width of 640 gives 646.
    st->w6 = m->width + kWipeOverreach;
    st->h6 = m->height + kWipeOverreach;
    st->half_w = m->width / 2;
    st->half_h = m->height / 2;
    return 0;
}

int32_t InitializeWipe(Module* m) {
    WipeState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    st->type = c[kWipeSlotType].value;
    // Steps of 0 would never reach the far edge.
    st->xs = std::clamp(c[kWipeSlotXStep].value, 1, kMaxStep);
    st->ys = std::clamp(c[kWipeSlotYStep].value, 1, kMaxStep);
    // Unlike the steps, Speed may be 0, which turns pausing and counting off in PaceStep.
    st->speed = std::clamp(c[kWipeSlotSpeed].value, 0, kMaxSpeed);
    st->x_tiling = c[kSlotXTiling].value;
    st->y_tiling = c[kSlotYTiling].value;
    st->tile_type = c[kSlotTileType].value;
    // Counted from the end of the previous wipe, since DrawWipe initializes again after RunWipe
    // returns.
    st->next_time = DurationEnd(ctx.now(), c[kSlotDuration].value);
    if (m->surface != nullptr) m->surface->set_stretch_mode(StretchMode::ColorOnColor);
    return 0;
}

// An upright rectangle filled and outlined with the one-pixel black pen covers its corners'
// bounding box, edges included; a rectangle shrunk to a point draws nothing.
bool UprightRectangle(const Point (&p)[4]) {
    // Expects the corners in order round the shape, starting along a horizontal edge, as the
    // sweeps and blocks give them. The slanted bands of the diagonal fail the test and are drawn
    // as polygons.
    return p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
}
void BlackBox(FrameSurface& s, Point a, Point b) {
    if (a.x == b.x && a.y == b.y) return;
    // The corners may come in either order, since mirroring swaps them. Working in 64 bits keeps
    // right + 1 from overflowing. Corners (16, 0) and (8, 20) clear columns 8 to 16 and rows 0 to
    // 20, as the far sides of the Rect are exclusive.
    const int64_t left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const int64_t top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    auto limit = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    s.clear(Rect{limit(left), limit(top), limit(right + 1), limit(bottom + 1)});
}

}  // namespace

void PaintWipeQuad(FrameSurface& s, const TileGrid& grid, const Point (&corners)[4]) {
    Point scaled[4];
    for (int i = 0; i < 4; ++i) scaled[i] = ScaleToTile(corners[i], grid);
    // Sweeps and blocks are upright rectangles, in every tile and mirrored or not: painted as boxes
    // they cost a fill of their rows instead of a polygon's edges.
    const bool upright = UprightRectangle(scaled);
    ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
        Point placed[4];
        for (int i = 0; i < 4; ++i) placed[i] = PlaceInTile(scaled[i], c, r, grid);
        if (upright)
            BlackBox(s, placed[0], placed[2]);
        else
            s.polygon(placed, 4);
    });
}

namespace {

// The steps of one wipe; paint(corners) returns false when the wipe is to stop.
template <typename Paint>
void WipeSteps(const WipeState& st, EngineContext& ctx, Paint&& paint) {
    const int32_t xs = st.xs, ys = st.ys, w6 = st.w6, h6 = st.h6;
    switch (st.type) {
        // With w6 = 646 and a step of 8, x runs from 0 to 640 in 81 steps, and the last strip ends
        // at 648, past the frame's edge.
        case kWipeSweepRight:
            for (int32_t x = 0; x < w6; x += xs)
                if (!paint({Point{x, 0}, Point{x + xs, 0}, Point{x + xs, h6}, Point{x, h6}})) return;
            return;
        case kWipeSweepLeft:
            // Starts in the overreach, to the right of the frame, and moves left by xs.
            for (int32_t x = w6; x >= 1; x -= xs)
                if (!paint({Point{x, 0}, Point{x + xs, 0}, Point{x + xs, h6}, Point{x, h6}})) return;
            return;
        case kWipeDiagonal: {
            // P0 and P1 run along the top edge and down the right; P2 and P3 down the left edge
            // and along the bottom: the band between them crosses from top-left to bottom-right.
            Point p0{0, 0}, p1{xs, 0}, p2{0, ys}, p3{0, 0};
            auto along_top = [&](Point& p) {
                if (p.x < w6) p.x += xs; else p.y += ys;
            };
            auto down_left = [&](Point& p) {
                if (p.y < h6) p.y += ys; else p.x += xs;
            };
            // p0 and p3 trail p1 and p2 by one step, so each band starts on the line where the one
            // before ended and no gap opens. With steps of 8 the first leading edge runs from (8,
            // 0) to (0, 8), which becomes the trailing edge of the second band.
            for (;;) {
                if (!paint({p0, p1, p2, p3})) return;
                along_top(p0);
                along_top(p1);
                down_left(p2);
                down_left(p3);
                if (p1.y >= h6 || p3.x >= w6) return;
            }
        }
        case kWipeBlocks: {
            // Steps up to 15 all give 15-pixel blocks, larger ones their own size: 8 gives 15, 20
            // gives 20.
            const int32_t bw = xs < 16 ? kWipeMinBlock : xs;
            const int32_t bh = ys < 16 ? kWipeMinBlock : ys;
            // Whole blocks only, up to the grid's maximum: 646 / 15 gives 43 columns. What the
            // grid does not reach turns black with clear_all at the end of RunWipe.
            const int32_t nx = std::min(w6 / bw, kWipeMaxBlockColumns);
            const int32_t ny = std::min(h6 / bh, kWipeMaxBlockRows);
            // A frame smaller than one block has no cells, and rand() % 0 below would be
            // undefined.
            if (nx <= 0 || ny <= 0) return;
            std::vector<Point> cells(static_cast<size_t>(nx) * ny);
            auto cell = [&](int32_t i, int32_t j) -> Point& { return cells[static_cast<size_t>(i) * ny + j]; };
            for (int32_t i = 0; i < nx; ++i)
                for (int32_t j = 0; j < ny; ++j) cell(i, j) = Point{i, j};
            // Swapping keeps the list a permutation, so each block is painted exactly once, in
            // random order.
            for (int32_t i = 0; i < nx; ++i) {
                for (int32_t j = 0; j < ny; ++j) {
                    const int32_t ri = ctx.rand() % nx;
                    const int32_t rj = ctx.rand() % ny;
                    std::swap(cell(i, j), cell(ri, rj));
                }
            }
            for (int32_t i = 0; i < nx; ++i) {
                for (int32_t j = 0; j < ny; ++j) {
                    const Point c = cell(i, j);
                    const int32_t x0 = c.x * bw, y0 = c.y * bh, x1 = x0 + bw, y1 = y0 + bh;
                    if (!paint({Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}})) return;
                }
            }
            return;
        }
        default:
            return;
    }
}

int32_t DrawWipe(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    WipeState* st = StateOf(m);
    if (st == nullptr) return 0;
    // The whole wipe runs inside this one draw call, pauses included.
    if (!TickAfter(st->next_time, ctx.now())) {
        RunWipe(*m);
        InitializeWipe(m);
    }
    return 0;
}

int32_t FreeWipe(Module* m) {
    WipeState* st = StateOf(m);
    // The last wipe reads the state, so it comes before the delete. Deleting a null state does
    // nothing.
    if (st != nullptr && ContextOf(*m).is_running()) RunWipe(*m);
    delete st;
    m->state = nullptr;
    return 0;
}

}  // namespace

uint32_t WipePauseMs(int32_t speed, uint32_t counter) {
    if (speed <= 0) return 0;
    // Speed 6 pauses on 6 of 32 steps, 60 ms in all. From 32 up each step pauses, from 20 ms at 32
    // to 340 ms at 64, so the result below stays positive. When the counter wraps, the pattern
    // continues unbroken, as 2^32 is a multiple of 32.
    if (speed < 32) return static_cast<int32_t>(counter % 32) < speed ? 10 : 0;
    return static_cast<uint32_t>(speed * 10 - 300);
}

namespace {

bool PaceStep(EngineContext& ctx, WipeState& st) {
    if (st.speed > 0) {
        const uint32_t pause = WipePauseMs(st.speed, st.pace_counter);
        if (pause != 0) ctx.clock->sleep(pause);
        ++st.pace_counter;
    }
    // Asked after the sleep, so a stop during the pause ends the wipe before another step is
    // painted.
    return ctx.is_running();
}

}  // namespace

bool PaceWipe(Module* m) {
    auto* st = static_cast<WipeState*>(m->state);
    return st != nullptr && PaceStep(ContextOf(*m), *st);
}

void RunWipe(Module& m) {
    WipeState* st = StateOf(&m);
    if (st == nullptr) return;
    EngineContext& ctx = ContextOf(m);
    FrameSurface* s = m.surface;
    const TileGrid grid = MakeTileGrid(st->w6, st->h6, st->x_tiling, st->y_tiling, st->tile_type);
    if (s != nullptr) {
        // Selected once for the whole wipe; the polygons of the diagonal are drawn with them.
        s->select_pen(Pen::StockBlack());
        s->select_brush(Brush::StockBlack());
    }
    WipeSteps(*st, ctx, [&](const Point (&corners)[4]) {
        // Without a surface nothing is painted, but the steps and their pauses still take place.
        if (s != nullptr) PaintWipeQuad(*s, grid, corners);
        return PaceStep(ctx, *st);
    });
    // Also reached when the wipe was cut short, so the frame ends up black either way.
    if (s != nullptr) s->clear_all();
}

bool InspectWipe(const Module* m, WipeView& out) {
    const auto* st = static_cast<const WipeState*>(m->state);
    if (st == nullptr) return false;
    out.type = st->type;
    out.xs = st->xs;
    out.ys = st->ys;
    out.speed = st->speed;
    out.x_tiling = st->x_tiling;
    out.y_tiling = st->y_tiling;
    out.tile_type = st->tile_type;
    out.next_time = st->next_time;
    out.pace_counter = st->pace_counter;
    return true;
}

const ModuleOps kWipeOps = {DefineWipeControls, DrawWipe, AllocateWipe, InitializeWipe, FreeWipe, nullptr};

}  // namespace mandra
