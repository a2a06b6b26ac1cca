/*
 * Animates a block of wire-frame cubes and removes its trail by drawing old frames again in black.
 * DrawCube advances the angles in the current CubeRecord, stores it in the ring and passes it to
 * DrawBlock; later the ring hands the record to EraseStep, which runs the same DrawBlock. An erase
 * covers the old lines only if its geometry comes out identical, so whatever shapes the picture
 * must be in the record or stay fixed between runs of InitializeCube, as the pen width does.
 * AllocateCube must come first, and FlushTrail must run before the state is restarted or freed.
 */
#include "modules/cube.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "core/context.h"
#include "modules/tiling.h"

namespace mandra {

namespace {

// What outlives a frame. A value that can change the lines while a trail is standing belongs in
// record, because the eraser gets only the stored record; pen_width can stay here because no frame
// changes it.
struct CubeState {
    int32_t pen_width;  // "Width", read at initialize
    int32_t colour, colour_step;
    Tick end_time;
    // Radians added per frame about x, y and z. The eraser does not need them, since the record
    // already holds the summed angles.
    float cube_rate[3], block_rate[3];
    Projector projector;
    CubeRecord record;                                  // the current one
    ParameterRing<CubeRecord, kCubeRingSize> ring;      // trail_frames = "Trail Length"
    std::vector<CubeProjection> scratch;                // the cubes of one copy, reused every frame
    int32_t direct_tile_limit;                          // kCubeDirectTileLimit
    // Created when first needed and kept across frames; PrepareMasks replaces one when the tile
    // size no longer matches.
    std::unique_ptr<FrameSurface> tile_masks[4];        // one tile's picture per mirror variant
};

// The controls marked animatable are the ones EvaluateLiveControls reads on each drawn frame;
// Duration, Tile Type, Width and Trail Length are read by InitializeCube only. Making Width live
// would also mean moving it into CubeRecord, or the eraser would use the wrong pen.
const ControlDef kCubeControls[] = {
    {.slot = kCubeSlotXCubes, .name = "X Cubes", .limit_lo = 1, .limit_hi = 20, .value = 2, .animatable = 1, .store_number = 0},
    {.slot = kCubeSlotYCubes, .name = "Y Cubes", .limit_lo = 1, .limit_hi = 20, .value = 2, .animatable = 1, .store_number = 1},
    {.slot = kCubeSlotZCubes, .name = "Z Cubes", .limit_lo = 1, .limit_hi = 20, .value = 2, .animatable = 1, .store_number = 2},
    {.slot = kCubeSlotCubeXRotate, .name = "Cube X Rotate", .limit_lo = 0, .limit_hi = 100, .value = 9, .animatable = 1, .store_number = 3, .source = kSourceRandom, .range_lo = 10, .range_hi = 20},
    {.slot = kCubeSlotCubeYRotate, .name = "Cube Y Rotate", .limit_lo = 0, .limit_hi = 100, .value = 14, .animatable = 1, .store_number = 4, .source = kSourceRandom, .range_lo = 10, .range_hi = 20},
    {.slot = kCubeSlotCubeZRotate, .name = "Cube Z Rotate", .limit_lo = 0, .limit_hi = 100, .value = 11, .animatable = 1, .store_number = 5, .source = kSourceRandom, .range_lo = 10, .range_hi = 20},
    {.slot = kCubeSlotCubeSize, .name = "Cube Size", .limit_lo = 0, .limit_hi = 100, .value = 90, .animatable = 1, .store_number = 6},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 16},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kSlotSymmetry, .name = "Symmetry", .limit_lo = 1, .limit_hi = 20, .value = 3, .animatable = 1, .store_number = 14},
    {.slot = kSlotSweep, .name = "Sweep", .limit_lo = 1, .limit_hi = 360, .value = 360, .animatable = 1, .store_number = -1},
    {.slot = kCubeSlotWidth, .name = "Width", .limit_lo = 1, .limit_hi = 50, .value = 1, .animatable = 0, .store_number = 15},
    {.slot = kCubeSlotTrailLength, .name = "Trail Length", .limit_lo = 1, .limit_hi = 300, .value = 2, .animatable = 0, .store_number = 8},
    {.slot = kCubeSlotBlockXRotate, .name = "Block X Rotate", .limit_lo = 0, .limit_hi = 100, .value = 9, .animatable = 1, .store_number = 20, .source = kSourceRandom, .range_lo = 10, .range_hi = 20},
    {.slot = kCubeSlotBlockYRotate, .name = "Block Y Rotate", .limit_lo = 0, .limit_hi = 100, .value = 14, .animatable = 1, .store_number = 21, .source = kSourceRandom, .range_lo = 10, .range_hi = 20},
    {.slot = kCubeSlotBlockZRotate, .name = "Block Z Rotate", .limit_lo = 0, .limit_hi = 100, .value = 11, .animatable = 1, .store_number = 22, .source = kSourceRandom, .range_lo = 10, .range_hi = 20},
    {.slot = kCubeSlotBlockSize, .name = "Block Size", .limit_lo = 0, .limit_hi = 100, .value = 30, .animatable = 1, .store_number = 23},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

// In the order x, y, z, which is also the index order of the rates and angles and the order in
// which Turn3::Of is given them.
constexpr int kCubeRateSlots[3] = {kCubeSlotCubeXRotate, kCubeSlotCubeYRotate, kCubeSlotCubeZRotate};
constexpr int kBlockRateSlots[3] = {kCubeSlotBlockXRotate, kCubeSlotBlockYRotate, kCubeSlotBlockZRotate};

CubeState* StateOf(Module* m) { return static_cast<CubeState*>(m->state); }

int32_t Clamp(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

int32_t DefineCubeControls(Module* m) {
    DefineControls(*m, kCubeControls);
    return 0;
}

// The twelve edges as corner pairs: the polyline 0..7 and the five lines after it.
constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7},
                               {0, 3}, {7, 4}, {6, 1}, {7, 0}, {5, 2}};

// Draws one cube with its corners placed by place(scaled corner), unless the cube lies wholly
// outside clip (it would be clipped away entirely).
template <typename Place>
void DrawPlacedCube(FrameSurface& s, const CubeProjection& cube, const TileGrid& grid, Place&& place,
                    const Rect& clip, int32_t reach) {
    Point p[8];
    int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, bottom = INT32_MIN;
    for (int i = 0; i < 8; ++i) {
        p[i] = place(ScaleToTile(cube.corner[i], grid));
        // A rejected corner has no usable position, so it must not widen the bounds. If all eight
        // are rejected, right is still INT32_MIN and the test below returns before anything is
        // drawn.
        if ((cube.rejected >> i) & 1) continue;
        left = std::min(left, p[i].x);
        right = std::max(right, p[i].x);
        top = std::min(top, p[i].y);
        bottom = std::max(bottom, p[i].y);
    }
    // The bounds are those of the corners, so reach is added for the thickness of the pen. With
    // pen width 5 reach is 4: for a clip starting at 100, a cube ending at 95 is skipped and one
    // ending at 96 is drawn. The sums are 64-bit because projected corners can lie near the ends
    // of the int32 range.
    if (static_cast<int64_t>(right) + reach < clip.left || static_cast<int64_t>(left) - reach >= clip.right ||
        static_cast<int64_t>(bottom) + reach < clip.top || static_cast<int64_t>(top) - reach >= clip.bottom) {
        return;
    }
    if (cube.rejected == 0) {
        s.polyline(p, 8);
        // The polyline has drawn the first seven entries of kEdges, so this starts at entry 7. The
        // order of kEdges and that of CubeCorners must change together.
        for (int e = 7; e < 12; ++e) s.line(p[kEdges[e][0]].x, p[kEdges[e][0]].y, p[kEdges[e][1]].x, p[kEdges[e][1]].y);
        return;
    }
    // Edges to a corner behind the eye are left out rather than drawn to the screen's origin.
    for (const auto& e : kEdges) {
        if (((cube.rejected >> e[0]) & 1) || ((cube.rejected >> e[1]) & 1)) continue;
        s.line(p[e[0]].x, p[e[0]].y, p[e[1]].x, p[e[1]].y);
    }
}

// Which of the four mirror images a tile shows: bit 0 mirrored left-right, bit 1 top-bottom.
int MirrorVariant(int32_t column, int32_t row, const TileGrid& g) {
    // The result is an index into the masks. In a tile type that mirrors both ways, column 3 of
    // row 2 gives 1 and column 3 of row 1 gives 3.
    return (((column & 1) != 0 && MirrorColumns(g.tile_type)) ? 1 : 0) |
           (((row & 1) != 0 && MirrorRows(g.tile_type)) ? 2 : 0);
}

// Borrowed pointers into CubeState::tile_masks, good for one pass only, because the next
// PrepareMasks may replace the surfaces.
struct TileMasks {
    FrameSurface* mask[4] = {};  // per mirror variant; nullptr when no drawn tile shows it
};

// Finds the mirror variants that the drawn tiles really use and readies a mask for those alone.
// StampMasks dereferences the mask of each drawn tile without a check, so both must walk the same
// grid with MirrorVariant.
TileMasks PrepareMasks(CubeState& st, const TileGrid& grid, int32_t pen_width) {
    TileMasks out;
    bool used[4] = {};
    ForEachDrawnTile(grid, [&](int32_t c, int32_t r) { used[MirrorVariant(c, r, grid)] = true; });
    for (int v = 0; v < 4; ++v) {
        if (!used[v]) continue;
        std::unique_ptr<FrameSurface>& mask = st.tile_masks[v];
        if (!mask || mask->width() != grid.tile_width || mask->height() != grid.tile_height) {
            mask = CreateMemorySurface(grid.tile_width, grid.tile_height);
        }
        // A reused mask still holds the picture of the previous pass, which would be stamped again
        // if it were not cleared.
        mask->reset_clip();
        mask->clear_all();
        // The pen's colour does not reach the frame: StampMasks only asks whether an entry is
        // nonzero and writes the colour of the pass itself.
        mask->select_pen(Pen::Solid(pen_width, Colour::Index(0)));
        out.mask[v] = mask.get();
    }
    return out;
}

// Every pixel the pass covered in a tile's mask takes the pass's colour in that tile.
void StampMasks(FrameSurface& surface, const TileMasks& masks, const TileGrid& grid, Colour colour) {
    uint8_t* frame = surface.entries();
    const int32_t stride = surface.stride();
    ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
        const FrameSurface& mask = *masks.mask[MirrorVariant(c, r, grid)];
        for (int32_t y = 0; y < grid.tile_height; ++y) {
            const uint8_t* from = mask.entries() + static_cast<size_t>(y) * mask.stride();
            // The mask's row y lands in frame row r * tile_height + y. For tiles of 100 x 80, row
            // 5 of the tile in column 2, row 1 starts at frame row 85, pixel 200.
            uint8_t* to = frame + static_cast<size_t>(r * grid.tile_height + y) * stride + c * grid.tile_width;
            for (int32_t x = 0; x < grid.tile_width; ++x) {
                // Uncovered pixels are left as they are, so the parts of the trail between the new
                // lines survive.
                if (from[x] != 0) to[x] = colour.entry;
            }
        }
    });
}

// Draws the block of record q in one colour (or, without a surface, only works out its geometry).
void DrawBlock(FrameSurface* surface, const Module& m, CubeState& st, const CubeRecord& q, Colour colour) {
    // Live control values reach the record without being limited. The counts are divisors below
    // and set the size of scratch, so they are held to 1..20 here, the same way for drawing and
    // erasing.
    const int32_t xc = Clamp(q.x_cubes, 1, kCubeMaxCount);
    const int32_t yc = Clamp(q.y_cubes, 1, kCubeMaxCount);
    const int32_t zc = Clamp(q.z_cubes, 1, kCubeMaxCount);
    const int32_t symmetry = Clamp(q.symmetry, 1, kCubeMaxSymmetry);
    // Half the frame width is the unit for all three axes, height and depth included. At width 800
    // h is 400; a Cube Size of 90 is stored as 2.25, and with two cubes across a is 400 * 2.25 / 2
    // = 450.
    const float h = static_cast<float>(m.width) / 2.0f;
    const float a = h * q.cube_size / static_cast<float>(xc);
    const float b = h * q.cube_size / static_cast<float>(yc);
    const float cz = h * q.cube_size / static_cast<float>(zc);
    const float sx = h * q.block_size / static_cast<float>(xc);
    const float sy = h * q.block_size / static_cast<float>(yc);
    const float sz = h * q.block_size / static_cast<float>(zc);
    const float step = SymmetryStep(symmetry, q.sweep);

    // Every cube turns by the same angles about its own centre.
    Vec3 turned[8];
    // The corners are turned once and shared: each cube below only adds its own offset before the
    // block's rotation is applied.
    CubeCorners(a, b, cz, turned);
    const Turn3 cube_turn = Turn3::Of(q.cube_angle[0], q.cube_angle[1], q.cube_angle[2]);
    for (Vec3& v : turned) Rotate3(v, cube_turn);
    const Turn3 block_turn = Turn3::Of(q.block_angle[0], q.block_angle[1], q.block_angle[2]);

    const TileGrid grid = MakeTileGrid(m.width, m.height, q.x_tiling, q.y_tiling, q.tile_type);
    // Returns before a pen is selected or a mask of no size is created. Without a surface the
    // geometry is still worked out, whatever the tile size.
    if (surface != nullptr && (grid.tile_width <= 0 || grid.tile_height <= 0)) return;  // nothing shows in empty tiles
    int drawn_tiles = 0;
    ForEachDrawnTile(grid, [&](int32_t, int32_t) { ++drawn_tiles; });
    // Many tiles: every tile of one mirror variant shows the same picture at another place (a
    // pass is drawn in one colour and clipped to the tile), so each variant is drawn once into a
    // tile-sized mask and the masks are stamped into the tiles. Few tiles are drawn directly.
    const bool masked = surface != nullptr && drawn_tiles > st.direct_tile_limit;
    // With the limit at 8, nine drawn tiles take the mask path, and the cubes are then drawn into
    // at most four masks instead of nine tiles.
    TileMasks masks;
    if (masked) masks = PrepareMasks(st, grid, st.pen_width);
    if (surface != nullptr) surface->select_pen(Pen::Solid(st.pen_width, colour));

    std::vector<CubeProjection>& cubes = st.scratch;
    // Room for one symmetry copy, at most 20 * 20 * 20 = 8000 cubes. Each copy overwrites the one
    // before, so a copy must be drawn before the next is projected.
    cubes.resize(static_cast<size_t>(xc) * yc * zc);
    const int32_t reach = st.pen_width / 2 + 2;
    const Rect tile_area{0, 0, grid.tile_width, grid.tile_height};

    for (int32_t k = 0; k < symmetry; ++k) {
        const double angle = static_cast<double>(static_cast<float>(k) * step);
        const double ca = std::cos(angle), sa = std::sin(angle);
        size_t n = 0;
        for (int32_t i = 0; i < xc; ++i) {
            for (int32_t j = 0; j < yc; ++j) {
                for (int32_t l = 0; l < zc; ++l) {
                    // No half step in z: the block sits half a cell nearer the viewer.
                    const float ox = (static_cast<float>(i) - static_cast<float>(xc) * 0.5f) * sx + sx * 0.5f;
                    // Centres the cells on the axis: two cubes with sy = 150 get the offsets -75
                    // and 75. In z, two cells of 150 get -150 and 0.
                    const float oy = (static_cast<float>(j) - static_cast<float>(yc) * 0.5f) * sy + sy * 0.5f;
                    const float oz = (static_cast<float>(l) - static_cast<float>(zc) * 0.5f) * sz;
                    CubeProjection& cube = cubes[n++];
                    cube.rejected = 0;
                    for (int v = 0; v < 8; ++v) {
                        Vec3 p{turned[v].x + ox, turned[v].y + oy, turned[v].z + oz};
                        Rotate3(p, block_turn);
                        // The copy's turn about the view axis comes after the block's rotation and
                        // before the projection. Both results are formed first because y still
                        // needs the old p.x.
                        const double x = p.x * ca + p.y * sa;
                        const double y = p.y * ca - p.x * sa;
                        p.x = x;
                        p.y = y;
                        const Projection s = Project(st.projector, p);
                        cube.corner[v] = Point{s.x, s.y};
                        if (s.rejected) cube.rejected |= static_cast<uint8_t>(1u << v);
                    }
                }
            }
        }
        if (surface == nullptr) continue;
        if (masked) {
            for (int v = 0; v < 4; ++v) {
                if (masks.mask[v] == nullptr) continue;
                const bool mx = (v & 1) != 0, my = (v & 2) != 0;
                auto place = [&](Point p) {
                    // The mask has its own origin, so only the mirroring is applied: in a tile 100
                    // wide, x = 30 becomes 70.
                    return Point{mx ? grid.tile_width - p.x : p.x, my ? grid.tile_height - p.y : p.y};
                };
                for (size_t i = 0; i < n; ++i) DrawPlacedCube(*masks.mask[v], cubes[i], grid, place, tile_area, reach);
            }
            continue;
        }
        ForEachDrawnTile(grid, [&](int32_t c, int32_t r) {
            // Cubes may reach past their tile, so drawing is clipped to it; the same clip lets
            // DrawPlacedCube skip cubes that lie outside.
            ClipToTile(*surface, c, r, grid);
            const Rect clip = surface->clip();
            auto place = [&](Point p) { return PlaceInTile(p, c, r, grid); };
            for (size_t i = 0; i < n; ++i) DrawPlacedCube(*surface, cubes[i], grid, place, clip, reach);
            surface->reset_clip();
        });
    }
    // All copies are in the masks by now. They share one colour, so a single stamp per tile is
    // enough.
    if (masked) StampMasks(*surface, masks, grid, colour);
    if (surface != nullptr) surface->select_pen(Pen::StockBlack());
}

// Redraws a stored frame in black with the present pen width, tile limit and projector.
void EraseStep(Module* m, CubeState& st, const CubeRecord& r) { DrawBlock(m->surface, *m, st, r, Colour::Black()); }

// Erases the frames still waiting in the ring. It needs the pen width they were drawn with, so it
// has to run before InitializeCube reads a new one.
void FlushTrail(Module* m, CubeState& st) {
    st.ring.Flush(ContextOf(*m), [&](const CubeRecord& r) { EraseStep(m, st, r); });
}

int32_t AllocateCube(Module* m) {
    // A state left by an earlier allocate (never freed) is reused rather than leaked.
    if (m->state == nullptr) m->state = new (std::nothrow) CubeState{};
    CubeState* st = StateOf(m);
    // When memory runs out the state stays null and 0 is still returned; the other entry points
    // test for null and do nothing.
    if (st == nullptr) return 0;
    *st = CubeState{};
    st->projector = ProjectorCreate(m->width, m->height);
    // Set here and not in InitializeCube, so a limit set by a test survives the restarts at the
    // end of each Duration.
    st->direct_tile_limit = kCubeDirectTileLimit;
    return 0;
}

// Reads the controls into the state and starts an empty trail. Also called by DrawCube when the
// duration is over, after the old trail has been flushed.
int32_t InitializeCube(Module* m) {
    CubeState* st = StateOf(m);
    if (st == nullptr) return 0;
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    const Control* c = m->controls;
    CubeRecord& q = st->record;
    q.x_cubes = c[kCubeSlotXCubes].value;
    q.y_cubes = c[kCubeSlotYCubes].value;
    q.z_cubes = c[kCubeSlotZCubes].value;
    for (int i = 0; i < 3; ++i) {
        // A control value of 15 gives about 0.005 radians per frame, a full turn in roughly 1257
        // frames.
        st->cube_rate[i] = static_cast<float>(c[kCubeRateSlots[i]].value) * kCubeRateFactor;
        st->block_rate[i] = static_cast<float>(c[kBlockRateSlots[i]].value) * kCubeRateFactor;
        q.cube_angle[i] = 0.0f;  // the block angles keep their values
    }
    q.cube_size = static_cast<float>(c[kCubeSlotCubeSize].value) * kCubeSizeFactor;
    q.block_size = static_cast<float>(c[kCubeSlotBlockSize].value) * kCubeSizeFactor;
    st->end_time = DurationEnd(ctx.now(), c[kSlotDuration].value);
    q.x_tiling = c[kSlotXTiling].value;
    q.y_tiling = c[kSlotYTiling].value;
    q.tile_type = c[kSlotTileType].value;
    q.symmetry = c[kSlotSymmetry].value;
    q.sweep = c[kSlotSweep].value;
    st->pen_width = Clamp(c[kCubeSlotWidth].value, 1, 50);
    st->ring.Start(c[kCubeSlotTrailLength].value);
    // Replaces the eye and focal values ProjectorCreate left, on every start.
    st->projector.eye_z = -3000.0;
    st->projector.focal = 3000.0;
    st->colour = 0;
    st->colour_step = 1;
    return 0;
}

// Changes apply from the frame about to be drawn. Earlier frames keep their own values in the
// ring, so their erasing is not disturbed.
void EvaluateLiveControls(EngineContext& ctx, Module* m, CubeState& st) {
    Control* c = m->controls;
    CubeRecord& q = st.record;
    LiveInt(ctx, c[kCubeSlotXCubes], q.x_cubes);
    LiveInt(ctx, c[kCubeSlotYCubes], q.y_cubes);
    LiveInt(ctx, c[kCubeSlotZCubes], q.z_cubes);
    for (int i = 0; i < 3; ++i) {
        float v = 0.0f;
        if (LiveReal(ctx, c[kCubeRateSlots[i]], v)) st.cube_rate[i] = v * kCubeRateFactor;
        if (LiveReal(ctx, c[kBlockRateSlots[i]], v)) st.block_rate[i] = v * kCubeRateFactor;
    }
    float size = 0.0f;
    if (LiveReal(ctx, c[kCubeSlotCubeSize], size)) q.cube_size = size * kCubeSizeFactor;
    if (LiveReal(ctx, c[kCubeSlotBlockSize], size)) q.block_size = size * kCubeSizeFactor;
    LiveInt(ctx, c[kSlotXTiling], q.x_tiling);
    LiveInt(ctx, c[kSlotYTiling], q.y_tiling);
    LiveInt(ctx, c[kSlotSymmetry], q.symmetry);
    LiveInt(ctx, c[kSlotSweep], q.sweep);
}

// While the gate is closed nothing moves: colour, angles and the duration test all wait.
int32_t DrawCube(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    CubeState* st = StateOf(m);
    if (st == nullptr) return 0;

    CycleBouncing(st->colour, st->colour_step);
    EvaluateLiveControls(ctx, m, *st);
    CubeRecord& q = st->record;
    for (int i = 0; i < 3; ++i) {
        q.cube_angle[i] += st->cube_rate[i];
        q.block_angle[i] += st->block_rate[i];
    }
    // Must follow the changes to q and precede the next frame's, so that the stored angles are the
    // ones drawn below.
    st->ring.Store(q);

    DrawBlock(m->surface, *m, *st, q, Colour::Index(st->colour));
    // Erasing comes after drawing, so where an old line crosses the new one the black wins. It
    // also reuses scratch, which is no longer needed by then.
    st->ring.FinishFrame([&](const CubeRecord& r) { EraseStep(m, *st, r); });

    // The old trail is erased first, because InitializeCube may change the pen width and starts
    // the ring afresh.
    if (DurationPassed(ctx.now(), st->end_time)) {
        FlushTrail(m, *st);
        InitializeCube(m);
    }
    return 0;
}

// The flush draws on the module's surface and uses the state, so it comes before the delete.
// Clearing the pointer makes a second call harmless.
int32_t FreeCube(Module* m) {
    CubeState* st = StateOf(m);
    if (st == nullptr) return 0;
    FlushTrail(m, *st);
    delete st;
    m->state = nullptr;
    return 0;
}

}  // namespace

// Neighbours in this order differ in one coordinate only, so a polyline through the eight corners
// runs along seven real edges. Corners 0 to 3 form the face at -c, 4 to 7 the face at c.
void CubeCorners(double a, double b, double c, Vec3 (&out)[8]) {
    out[0] = Vec3{-a, -b, -c};
    out[1] = Vec3{a, -b, -c};
    out[2] = Vec3{a, b, -c};
    out[3] = Vec3{-a, b, -c};
    out[4] = Vec3{-a, b, c};
    out[5] = Vec3{a, b, c};
    out[6] = Vec3{a, -b, c};
    out[7] = Vec3{-a, -b, c};
}

bool InspectCube(const Module* m, CubeView& out) {
    const auto* st = static_cast<const CubeState*>(m->state);
    if (st == nullptr) return false;
    out.pen_width = st->pen_width;
    out.colour = st->colour;
    out.end_time = st->end_time;
    std::copy(std::begin(st->cube_rate), std::end(st->cube_rate), out.cube_rate);
    out.projector = st->projector;
    out.record = st->record;
    out.ring = st->ring.View();
    // Whatever DrawBlock worked out last, which can be an erased frame and not the newest one.
    out.scratch = st->scratch;
    return true;
}

void SetCubeDirectTileLimitForTests(Module* m, int32_t limit) {
    if (auto* st = static_cast<CubeState*>(m->state)) st->direct_tile_limit = limit;
}

const ModuleOps kCubeOps = {DefineCubeControls, DrawCube, AllocateCube, InitializeCube, FreeCube, nullptr};

}  // namespace mandra
