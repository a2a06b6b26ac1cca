/*
 * Paints a strip of sprites once per run and then, frame by frame, copies round pieces of it onto
 * the display in a ring of wedges, repeated in each drawn tile. AllocateSphere must supply the
 * state before InitializeSphere can read the controls and paint the strip. DrawSphere refreshes
 * the live values, picks one sprite for the frame and hands over to DrawSprites, which works out
 * the positions, while Stamp does the clipping and copying. When the duration has passed,
 * DrawSphere runs InitializeSphere again, so a new run starts from the controls.
 */
#include "modules/sphere.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/context.h"
#include "modules/tiling.h"
#include "modules/sphere_painter.h"

namespace mandra {

namespace {

// Owned by the module through m->state. DrawSphere updates the centre, size, tilings, symmetry,
// radius and sweep while it runs; the other settings hold from one InitializeSphere to the next,
// apart from clip, which can be cleared in between.
struct SphereState {
    int32_t x_center, y_center;
    int32_t size;         // "Size", live
    int32_t sprite_size;  // S: the largest "Size" can reach, so any animated size fits
    int32_t x_tiling, y_tiling, tile_type;
    int32_t symmetry;
    float radius;  // "Radius", percent of the ring radius
    int32_t sweep;
    int32_t type;
    Tick end_time;
    float half_diagonal;
    int32_t clip;  // cleared whenever Symmetry is below 3
    int32_t reflect;
    int32_t random_size;
    int32_t clip_tiles;
    int32_t colour_factor;
    // Sprite k occupies the cell of (S + 2) x (S + 2) pixels at x = k * (S + 2).
    std::unique_ptr<FrameSurface> sprites;
};

// Each slot is also the index at which InitializeSphere and DrawSphere look the control up in
// m->controls, so the slot constants and this table must change together.
const ControlDef kSphereControls[] = {
    {.slot = kSphereSlotSize, .name = "Size", .limit_lo = 15, .limit_hi = 250, .value = 100, .animatable = 1, .store_number = 0},
    {.slot = kSphereSlotClip, .name = "Clip", .limit_lo = 0, .limit_hi = 1, .value = 1, .animatable = 0, .store_number = 1, .source = kSourceRandom},
    {.slot = kSphereSlotReflect, .name = "Reflect", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 2, .source = kSourceRandom},
    {.slot = kSphereSlotRandomSize, .name = "Random Size", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 3},
    {.slot = kSphereSlotClipTiles, .name = "Clip Tiles", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 4},
    {.slot = kSphereSlotType, .name = "Type", .limit_lo = 0, .limit_hi = 3, .value = 0, .animatable = 0, .store_number = 5, .source = kSourceRandom},
    {.slot = kSphereSlotRadius, .name = "Radius", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 1, .store_number = 7, .source = kSourceRandom},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 20, .animatable = 0, .store_number = 3},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 4},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 5},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 6},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 1, .limit_hi = 128, .value = 8, .animatable = 1, .store_number = 1},
    {.slot = kSlotSweep, .name = "Sweep", .limit_lo = 1, .limit_hi = 360, .value = 360, .animatable = 1, .store_number = -1},
    {.slot = kSphereSlotXCenter, .name = "X Center", .limit_lo = 0, .limit_hi = 100, .value = 50, .animatable = 1, .store_number = -1},
    {.slot = kSphereSlotYCenter, .name = "Y Center", .limit_lo = 0, .limit_hi = 100, .value = 50, .animatable = 1, .store_number = -1},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

SphereState* StateOf(Module* m) { return static_cast<SphereState*>(m->state); }

int32_t DefineSphereControls(Module* m) {
    DefineControls(*m, kSphereControls);
    return 0;
}

// On a repeated call the allocation is kept and its contents are replaced, which also frees the
// old strip. A failed allocation leaves state null and still returns 0, which is why the other
// functions test for null.
int32_t AllocateSphere(Module* m) {
    if (m->state != nullptr) {
        *StateOf(m) = SphereState{};
        return 0;
    }
    m->state = new (std::nothrow) SphereState{};
    return 0;
}

// S: the "Size" value when it is fixed for the run, else the top of its range.
int32_t SpriteSizeFor(const Control& size) {
    // An animated size with a range of 40 to 180 gives S = 180, whatever its value is now. Taking
    // the larger end copes with a range given in either order.
    int32_t s = size.value;
    if (size.source != kSourceSet && size.source != kSourceRandom) s = std::max(size.range_lo, size.range_hi);
    return std::clamp(s, 1, kSphereMaxSize);
}

void PaintSprites(SphereState& st) {
    const int32_t s = st.sprite_size;
    const int32_t cell = SphereCell(s);
    st.sprites = CreateMemorySurface(cell * kSphereSprites, cell);
    FrameSurface& strip = *st.sprites;
    for (int32_t k = 0; k < kSphereSprites; ++k) {
        // Stripes run on past their cell; each sprite keeps to its own.
        strip.clip_to_rect(Rect{k * cell, 0, (k + 1) * cell, cell});
        const Point c = SphereSpriteCentre(k, s);
        // The first colour index of sprite k is passed as k * 20; DrawSphere divides by the same
        // 20 to get from a colour offset to a sprite, so the two must agree.
        PaintSphereSprite(strip, c.x, c.y, cell, k * 20, st.type);
        strip.reset_clip();
    }
}

int32_t InitializeSphere(Module* m) {
    SphereState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    st->x_center = c[kSphereSlotXCenter].value;
    st->y_center = c[kSphereSlotYCenter].value;
    st->size = c[kSphereSlotSize].value;
    st->sprite_size = SpriteSizeFor(c[kSphereSlotSize]);
    st->x_tiling = std::clamp(c[kSlotXTiling].value, 1, kMaxTiling);
    st->y_tiling = std::clamp(c[kSlotYTiling].value, 1, kMaxTiling);
    st->tile_type = c[kSlotTileType].value;
    st->symmetry = std::clamp(c[kSlotSymmetry].value, 1, kMaxSymmetry);
    st->radius = static_cast<float>(c[kSphereSlotRadius].value);
    st->sweep = c[kSlotSweep].value;
    st->type = c[kSphereSlotType].value;
    st->end_time = DurationEnd(ctx.now(), c[kSlotDuration].value);
    // The distance from the middle to a corner, from whole-pixel halves: 800 x 600 gives 400 and
    // 300, hence 500. DrawSphere divides it by the mean tiling to get the ring radius.
    const float hw = static_cast<float>(m->width / 2), hh = static_cast<float>(m->height / 2);
    st->half_diagonal = std::sqrt(hh * hh + hw * hw);
    // The wedge clip is a triangle with its tip at the centre, which cannot represent an angle of
    // half a turn or more, so low symmetries go without it.
    st->clip = st->symmetry < 3 ? 0 : c[kSphereSlotClip].value;
    st->reflect = c[kSphereSlotReflect].value;
    st->random_size = c[kSphereSlotRandomSize].value;
    st->clip_tiles = c[kSphereSlotClipTiles].value;
    st->colour_factor = ctx.rand() % 8;
    PaintSprites(*st);
    return 0;
}

// The ring radius value of this frame: a fresh random value every frame on "Random", the
// source's value on a per-frame source, else the set value.
void LiveRadius(EngineContext& ctx, Control& c, float& radius) {
    if (c.source == kSourceRandom) {
        radius = static_cast<float>(RandomReal(ctx, c));
    } else {
        LiveReal(ctx, c, radius);
    }
}

// NaN has to be caught first, because clamp would let it through to a cast that is undefined for
// it. Both limits are exact as doubles.
int32_t Trunc(double v) {
    if (!(v == v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// What Stamp needs for one copy. DrawSprites fills in the size and source once per frame and
// rewrites tile and triangle for each wedge and tile; both surfaces are borrowed.
struct Placement {
    FrameSurface* frame;
    const FrameSurface* strip;
    Point source;  // top-left of the d x d square in the strip
    int32_t d;
    bool wedge;
    bool tile_clip;
    Rect tile;
    Point triangle[3];
};

void Stamp(const Placement& p, Point centre) {
    FrameSurface& f = *p.frame;
    const int32_t h = p.d / 2;
    // The clip calls below only narrow the region, so each stamp must start from a full clip or it
    // would inherit the last one's. The reset at the end leaves the frame unclipped for whoever
    // draws next.
    f.reset_clip();
    const int32_t left = Sat(int64_t{centre.x} - h), top = Sat(int64_t{centre.y} - h);
    const int32_t right = Sat(int64_t{centre.x} + h), bottom = Sat(int64_t{centre.y} + h);
    // The clip is circle, wedge and tile intersected; taking the tile and the circle's box first
    // gives the same region and keeps the region work to what can show.
    if (p.tile_clip) f.clip_to_rect(p.tile);
    f.clip_to_rect(Rect{left, top, Sat(int64_t{left} + p.d), Sat(int64_t{top} + p.d)});
    const Rect box = f.clip();
    // With nothing of the box left, the ellipse and polygon regions need not be built at all.
    if (box.left < box.right && box.top < box.bottom) {
        f.clip_to_ellipse(left, top, right, bottom);
        if (p.wedge) f.clip_to_polygon(p.triangle, 3);
        // Source and target squares are both d wide and both start d / 2 before their centre, so
        // the sprite's centre lands on the given point without scaling.
        f.bit_blt(left, top, p.d, p.d, *p.strip, p.source.x, p.source.y);
    }
    f.reset_clip();
}

void DrawSprites(Module* m, SphereState& st, EngineContext& ctx, float ring, float rr, int32_t sprite) {
    const int32_t w = m->width, h = m->height;
    const TileGrid grid = MakeTileGrid(w, h, st.x_tiling, st.y_tiling, st.tile_type);
    const int32_t symmetry = std::clamp(st.symmetry, 1, kMaxSymmetry);
    const float step = SymmetryStep(symmetry, st.sweep);
    // One random angle within a wedge serves the whole frame. It is drawn before the early return
    // below, so the generator advances even when nothing can be drawn.
    float jitter = static_cast<float>(ctx.rand()) * 3.051851e-5f * step;

    // Without random sizes, the size shrinks with the mean tiling: size 100 on 3 x 1 tiles gives
    // 200 / 4 = 50. The test for size > 0 keeps the modulo from dividing by zero.
    int64_t d = st.random_size != 0 && st.size > 0 ? ctx.rand() % st.size
                                                   : 2 * static_cast<int64_t>(st.size) / (grid.columns + grid.rows);
    // The order matters: the minimum is applied first, then the size itself, so a size of 8 ends
    // at 8 and not 10. The cap at sprite_size keeps the copied square inside its cell.
    if (d < kSphereMinSpriteSize) d = kSphereMinSpriteSize;
    if (d > st.size) d = st.size;
    d = std::min<int64_t>(d, st.sprite_size);
    if (d <= 0 || m->surface == nullptr || st.sprites == nullptr) return;

    // The centre's offset within one tile: a width of 1000 at 50 percent with 2 columns gives 250.
    const int64_t ox = static_cast<int64_t>(w) * st.x_center / (static_cast<int64_t>(grid.columns) * 100);
    const int64_t oy = static_cast<int64_t>(st.y_center) * h / (static_cast<int64_t>(grid.rows) * 100);
    const Point sc = SphereSpriteCentre(sprite, st.sprite_size);
    // A smaller d takes the middle of the sprite: with S = 100 and d = 40 the source starts 30
    // pixels into the cell.
    Placement p{m->surface, st.sprites.get(), Point{static_cast<int32_t>(sc.x - d / 2), static_cast<int32_t>(sc.y - d / 2)},
                static_cast<int32_t>(d), st.clip != 0, st.clip_tiles != 0, Rect{}, {}};

    for (int32_t k = 0; k < symmetry; ++k) {
        // Flipping the angle in each wedge makes neighbours mirror each other across their shared
        // edge. With a step of 45 degrees and a first jitter of 10, the sprites fall at 35, 55,
        // 125 and 145 degrees.
        jitter = step - jitter;
        const float a0 = static_cast<float>(k) * step;
        const float a1 = static_cast<float>(k + 1) * step;
        const float a_sprite = a0 + jitter;
        // The same angle mirrored within its own wedge; in that example the reflected sprites fall
        // at 10, 80, 100 and 170 degrees.
        const float a_mirror = a0 + step - jitter;
        ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
            const bool mx = (c & 1) != 0 && MirrorColumns(grid.tile_type);
            const bool my = (r & 1) != 0 && MirrorRows(grid.tile_type);
            // Mirrored tiles measure the offset from their far edge: column 1 with a width of 500
            // and an offset of 100 puts the centre at 900, not 600. The signs sx and sy turn the
            // directions to match.
            const int64_t bx = mx ? int64_t{c + 1} * grid.tile_width - ox : int64_t{c} * grid.tile_width + ox;
            const int64_t by = my ? int64_t{r + 1} * grid.tile_height - oy : int64_t{r} * grid.tile_height + oy;
            const int64_t sx = mx ? -1 : 1, sy = my ? -1 : 1;
            // Points of a damaged display (centres and radii far off) are saturated; the clip does the rest.
            auto at = [&](int64_t fx, double dx, int64_t fy, double dy) {
                return Point{Sat(bx + fx * Trunc(dx)), Sat(by + fy * Trunc(dy))};
            };
            p.tile = TileRect(c, r, grid);
            // The wedge runs from the tile's centre to its two edge angles at the ring radius. Its
            // outer side is a straight chord, so anything of a sprite beyond that is cut off too.
            p.triangle[0] = Point{Sat(bx), Sat(by)};
            p.triangle[1] = at(sx, std::sin(a0) * ring, sy, std::cos(a0) * ring);
            p.triangle[2] = at(sx, std::sin(a1) * ring, sy, std::cos(a1) * ring);
            Stamp(p, at(sx, std::sin(a_sprite) * rr, sy, std::cos(a_sprite) * rr));
            // The reflected sprite's offset is not mirrored in mirrored tiles.
            if (st.reflect != 0) Stamp(p, at(1, std::sin(a_mirror) * rr, 1, std::cos(a_mirror) * rr));
        });
    }
}

int32_t DrawSphere(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    SphereState* st = StateOf(m);
    if (st == nullptr) return 0;
    Control* c = m->controls;

    // The ring radius follows the tiling of the frame before this frame's update.
    const int32_t avg = std::max((st->x_tiling + st->y_tiling) / 2, 1);
    const float ring = st->half_diagonal / static_cast<float>(avg);

    LiveInt(ctx, c[kSphereSlotSize], st->size);
    LiveRadius(ctx, c[kSphereSlotRadius], st->radius);
    const float rr = st->radius * 0.01f * ring;
    // The colour offset grows with the live radius, so an animated radius can step through the
    // sprites. A colour factor of 0 always gives sprite 0.
    const int64_t colour_base =
        static_cast<int64_t>(Trunc(st->radius * 0.01f * static_cast<float>(kAnimatedIndexCount))) * st->colour_factor;
    // An offset of 450 gives 22, hence sprite 2. C++ remainders keep the sign of the dividend, so
    // a negative one is moved back into range before it is used as a strip position.
    int64_t sprite = (colour_base / 20) % kSphereSprites;
    if (sprite < 0) sprite += kSphereSprites;

    LiveInt(ctx, c[kSlotXTiling], st->x_tiling);
    LiveInt(ctx, c[kSlotYTiling], st->y_tiling);
    // Clearing lasts for the rest of the run: if the symmetry climbs back to 3 or more, the wedge
    // clip returns only when InitializeSphere reads the control again.
    if (LiveInt(ctx, c[kSlotSymmetry], st->symmetry) && st->symmetry < 3) st->clip = 0;
    LiveInt(ctx, c[kSlotSweep], st->sweep);
    LiveInt(ctx, c[kSphereSlotXCenter], st->x_center);
    LiveInt(ctx, c[kSphereSlotYCenter], st->y_center);
    // Live values may leave the range set at initialize, and both tilings end up in divisors in
    // DrawSprites, so they are limited before it runs.
    st->x_tiling = std::clamp(st->x_tiling, 1, kMaxTiling);
    st->y_tiling = std::clamp(st->y_tiling, 1, kMaxTiling);

    DrawSprites(m, *st, ctx, ring, rr, static_cast<int32_t>(sprite));

    // Checked after drawing, so the last frame of a run still uses the old strip. Releasing that
    // strip first means the old and new ones are never held together.
    if (DurationPassed(ctx.now(), st->end_time)) {
        st->sprites.reset();
        InitializeSphere(m);
    }
    return 0;
}

// Deleting the state frees the strip with it. The pointer is cleared so that later calls see no
// state and AllocateSphere makes a new one.
int32_t FreeSphere(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

}  // namespace

// Returns false and leaves out untouched when there is no state. Otherwise the dimensions and
// entries are cleared first, so a reused view keeps nothing from an earlier strip.
bool InspectSphere(const Module* m, SphereView& out) {
    const auto* st = static_cast<const SphereState*>(m->state);
    if (st == nullptr) return false;
    out.sprite_size = st->sprite_size;
    out.type = st->type;
    out.clip = st->clip;
    out.colour_factor = st->colour_factor;
    out.sprites_width = out.sprites_height = 0;
    out.sprite_entries.clear();
    if (st->sprites != nullptr) {
        const FrameSurface& s = *st->sprites;
        out.sprites_width = s.width();
        out.sprites_height = s.height();
        // Rows are stride bytes apart but only width entries of each are taken, so the copy is
        // packed without padding.
        for (int32_t y = 0; y < s.height(); ++y) {
            const uint8_t* row = s.entries() + static_cast<size_t>(y) * s.stride();
            out.sprite_entries.insert(out.sprite_entries.end(), row, row + s.width());
        }
    }
    return true;
}

// The entries go by position and the functions share one signature, so swapping two would still
// compile.
const ModuleOps kSphereOps = {DefineSphereControls, DrawSphere, AllocateSphere, InitializeSphere, FreeSphere,
                              nullptr};

}  // namespace mandra
