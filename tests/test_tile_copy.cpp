// Replication and the tiled stamped line on a real surface: the copy plans of modules/tiling.h
// must land mirrored the way the tile rules say.
#include <gtest/gtest.h>

#include "core/context.h"
#include "core/frame_surface.h"
#include "modules/tiling.h"
#include "modules/shape_pen.h"

using namespace mandra;

namespace {
void Dot(FrameSurface& s, int32_t x, int32_t y, int index) {
    s.select_pen(Pen::Solid(1, Colour::Index(index)));
    s.line(x, y, x + 1, y + 1);  // the last pixel is not drawn: one pixel at (x, y)
}
uint8_t At(const FrameSurface& s, int32_t x, int32_t y) { return s.get_pixel(x, y); }
}  // namespace

TEST(TileCopy, ReplicateTilesMirrorsCopies) {
    struct Case {
        int32_t columns, rows, type;
        Point want[3];  // where the source pixel (3, 5) lands in tiles (1, 0), (0, 1), (1, 1)
    } cases[] = {
        {2, 2, 0, {{36, 5}, {3, 34}, {36, 34}}},
        {2, 2, 3, {{23, 5}, {3, 25}, {23, 25}}},
        {2, 2, 4, {{23, 5}, {3, 34}, {23, 34}}},
        {2, 2, 5, {{36, 5}, {3, 25}, {36, 25}}},
    };
    for (const Case& c : cases) {
        FrameSurface s(40, 40);
        Dot(s, 3, 5, 7);
        ReplicateTiles(s, c.columns, c.rows, 20, 20, c.type);
        for (const Point p : c.want) EXPECT_EQ(At(s, p.x, p.y), Colour::Index(7).entry) << "type " << c.type;
        int lit = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) lit += At(s, x, y) != 0;
        EXPECT_EQ(lit, 4) << "type " << c.type;
    }
    // Tile Type 1 with two columns: tile (1, 0) is the source and (0, 1) its only copy.
    FrameSurface s(40, 40);
    Dot(s, 23, 5, 9);
    ReplicateTiles(s, 2, 2, 20, 20, 1);
    EXPECT_EQ(At(s, 3, 34), Colour::Index(9).entry);
    EXPECT_EQ(At(s, 3, 5), 0);
    EXPECT_EQ(At(s, 23, 34), 0);
}

TEST(TileCopy, ReplicateRingCopiesEdgesFromTheOppositeSide) {
    // A ring two pixels inside a 10 x 10 tile, each edge in its own colour (corners excepted).
    auto ring = [](FrameSurface& s) {
        for (int x = 3; x <= 6; ++x) Dot(s, x, 2, 1), Dot(s, x, 7, 2);
        for (int y = 3; y <= 6; ++y) Dot(s, 2, y, 3), Dot(s, 7, y, 4);
    };
    const RingBounds src{2, 2, 7, 7};
    {
        FrameSurface s(20, 10);
        ring(s);
        ReplicateRing(s, 2, 1, 10, 10, 0, 6, 6, src, src);
        EXPECT_EQ(At(s, 14, 2), Colour::Index(1).entry);  // top row, reversed
        EXPECT_EQ(At(s, 14, 7), Colour::Index(2).entry);
        EXPECT_EQ(At(s, 12, 4), Colour::Index(4).entry);  // the left column comes from the right one
        EXPECT_EQ(At(s, 17, 4), Colour::Index(3).entry);
    }
    {
        FrameSurface s(10, 20);
        ring(s);
        ReplicateRing(s, 1, 2, 10, 10, 0, 6, 6, src, src);
        EXPECT_EQ(At(s, 4, 12), Colour::Index(2).entry);  // the top row comes from the bottom one
        EXPECT_EQ(At(s, 4, 17), Colour::Index(1).entry);
        EXPECT_EQ(At(s, 2, 14), Colour::Index(3).entry);
        EXPECT_EQ(At(s, 7, 14), Colour::Index(4).entry);
    }
}

TEST(TileCopy, TiledStampedLineLandsInEveryDrawnTile) {
    VirtualClock clock{0};
    EngineContext ctx{&clock};
    FrameSurface s(400, 200);
    ShapePen pen{};
    const int32_t sides[3] = {4, 4, 4};
    const int32_t size[3] = {4, 2, 1};
    const float rate[3] = {0.3f, 0.3f, 0.3f};
    ShapePenInit(ctx, pen, &s, sides, 1, 6, size, rate);
    const ShapePen before = pen;
    ShapePenSelect(pen, Colour::Index(20));
    ShapePenTiledLine(pen, MakeTileGrid(400, 200, 2, 1, 3), Point{0, 100}, Point{180, 100});
    EXPECT_EQ(pen.rate[0], before.rate[0]);
    auto lit_between = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = x0; x < x1; ++x) n += At(s, x, y) != 0;
        return n;
    };
    // Ends scaled to (0, 100) .. (90, 100): in tile 0 at x 0..90, in tile 1 at 200..290.
    EXPECT_GT(lit_between(0, 100), 0);
    EXPECT_GT(lit_between(200, 300), 0);
    EXPECT_EQ(lit_between(100, 190), 0);
    EXPECT_EQ(lit_between(300, 400), 0);
}
