// The Sphere module's sprite painter and the Sphere module drawn into real frame surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/frame_surface.h"
#include "modules/sphere_painter.h"
#include "platform/raster.h"

using namespace mandra;

namespace {

// The animated index at (x, y), or -1 for black.
int IndexAt(const FrameSurface& s, int32_t x, int32_t y) {
    const uint8_t e = s.get_pixel(x, y);
    return e == kEntryBlack ? -1 : e - kFirstAnimatedEntry;
}

std::vector<uint8_t> Crop(const FrameSurface& s, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    std::vector<uint8_t> out;
    for (int32_t y = y0; y < y0 + h; ++y)
        for (int32_t x = x0; x < x0 + w; ++x) out.push_back(s.get_pixel(x, y));
    return out;
}

}  // namespace

// A sprite of size 19 (half 9) centred at (12, 12) on a 25 x 25 surface, colour base 40.
struct PainterFixture : ::testing::Test {
    static constexpr int32_t kSize = 19, kHalf = 9, kX = 12, kY = 12, kBase = 40;
    std::unique_ptr<FrameSurface> s = CreateMemorySurface(25, 25);
    void Paint(int32_t type) { PaintSphereSprite(*s, kX, kY, kSize, kBase, type); }
};

TEST_F(PainterFixture, SquaresAreRingsOfConsecutiveColoursClosingOnTheCentre) {
    Paint(kSpriteSquare);
    // Step m fills x - 10 + m .. x + 8 - m (the null pen leaves the right and bottom column out,
    // so the sprite is 19 pixels across), and a pixel shows the step of its nearest edge.
    for (int32_t y = 0; y < 25; ++y) {
        for (int32_t x = 0; x < 25; ++x) {
            const int32_t edge = std::min({x - (kX - kHalf - 1), (kX + kHalf - 1) - x, y - (kY - kHalf - 1), (kY + kHalf - 1) - y});
            const int want = edge < 0 ? -1 : kBase + std::min(edge, kHalf + 1);
            ASSERT_EQ(IndexAt(*s, x, y), want) << x << "," << y;
        }
    }
}

TEST_F(PainterFixture, DiscsAreRoundRingsWithTheLastColourInTheMiddle) {
    Paint(kSpriteDisc);
    EXPECT_EQ(IndexAt(*s, kX - 1, kY - 1), kBase + kHalf);  // the smallest disc, 2 x 2 pixels
    for (const auto& [x, y] : {std::pair{kX - 10, kY - 10}, {kX + 9, kY - 10}, {kX - 10, kY + 9}, {kX + 9, kY + 9}})
        EXPECT_EQ(IndexAt(*s, x, y), -1) << "corner " << x << "," << y;
    // Along the middle row the colours climb to the centre and fall away again, one ring at a time.
    int previous = -1;
    for (int32_t x = kX - 10; x < kX; ++x) {
        const int c = IndexAt(*s, x, kY - 1);
        ASSERT_GE(c, previous) << x;
        ASSERT_LE(c - previous, previous < 0 ? kBase + 1 : 1) << x;
        previous = c;
    }
    for (int32_t x = kX; x < kX + 10; ++x) {
        const int c = IndexAt(*s, x, kY - 1);
        ASSERT_LE(c, previous) << x;
        previous = c;
    }
    // Round: the ring on the diagonal is further out than on the axis.
    EXPECT_GT(IndexAt(*s, kX - 7, kY - 1), IndexAt(*s, kX - 7, kY - 7));
}

TEST_F(PainterFixture, StripesAreThreePixelsPerColourOverTheFullSprite) {
    struct Case {
        int32_t type;
        bool vertical;
    } cases[] = {{kSpriteVerticalStripes, true}, {kSpriteHorizontalStripes, false}};
    for (const Case& c : cases) {
        s->clear_all();
        Paint(c.type);
        for (int32_t y = 0; y < 25; ++y) {
            for (int32_t x = 0; x < 25; ++x) {
                const int32_t along = c.vertical ? x - kX : y - kY;    // across the stripes
                const int32_t across = c.vertical ? y - kY : x - kX;   // along a stripe
                // Bar m covers along = 3m - half - 2 .. 3m - half; the bars span half + 2 each side.
                const int32_t from_first = along + kHalf + 2;
                const bool covered = from_first >= 0 && from_first <= 3 * (kHalf + 1) + 2 &&
                                     across >= -kHalf - 2 && across <= kHalf;
                const int want = covered ? kBase + from_first / 3 : -1;
                ASSERT_EQ(IndexAt(*s, x, y), want) << c.type << " at " << x << "," << y;
            }
        }
    }
}

TEST(SpherePainter, ColoursWrapRoundTheAnimatedIndices) {
    struct Case {
        int32_t base;
        int lowest_seen;
    } cases[] = {{230, 0}, {235, 0}, {236 * 3 + 5, 5}, {-1, 0}};
    for (const Case& c : cases) {
        auto s = CreateMemorySurface(30, 30);
        PaintSphereSprite(*s, 15, 15, 28, c.base, kSpriteSquare);
        int lowest = 999;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                const uint8_t e = s->get_pixel(x, y);
                ASSERT_TRUE(e == kEntryBlack || (e >= kFirstAnimatedEntry && e <= kLastAnimatedEntry)) << int(e);
                if (e != kEntryBlack) lowest = std::min(lowest, e - kFirstAnimatedEntry);
            }
        EXPECT_EQ(lowest, c.lowest_seen) << c.base;
    }
}

TEST(SpherePainter, ASpriteLargerThanTheSurfaceShowsWhatAFullSizedPaintShows) {
    // The painter skips steps that cannot show; the part that lands on a small surface must be
    // exactly the middle of the same sprite painted where it fits.
    struct Case {
        int32_t type, size, dx, dy;
    } cases[] = {{kSpriteDisc, 300, 0, 0},    {kSpriteSquare, 300, 7, -5},           {kSpriteDisc, 301, -9, 4},
                 {kSpriteVerticalStripes, 300, 0, 0}, {kSpriteVerticalStripes, 299, -13, 2},
                 {kSpriteHorizontalStripes, 300, 5, 11}};
    for (const Case& c : cases) {
        auto small = CreateMemorySurface(40, 30);
        auto big = CreateMemorySurface(400, 400);
        PaintSphereSprite(*small, 20 + c.dx, 15 + c.dy, c.size, 17, c.type);
        PaintSphereSprite(*big, 200 + c.dx, 200 + c.dy, c.size, 17, c.type);
        EXPECT_EQ(Crop(*small, 0, 0, 40, 30), Crop(*big, 180, 185, 40, 30)) << c.type << " " << c.size;
    }
}

TEST(SpherePainter, OddCallsDrawSafely) {
    struct Case {
        int32_t x, y, size, type;
        bool paints;
    } cases[] = {
        {5, 5, 0, kSpriteDisc, false},         {5, 5, -7, kSpriteSquare, false},
        {5, 5, 1, kSpriteSquare, true},        {5, 5, 2, kSpriteDisc, true},
        {5, 5, 9, 17, true},                   {5, 5, 9, -2, true},
        {INT32_MAX, INT32_MIN, 500, kSpriteDisc, false},
        {4, 3, INT32_MAX, kSpriteDisc, true},  {4, 3, INT32_MAX, kSpriteVerticalStripes, true},
        {-100000, 3, INT32_MAX, kSpriteHorizontalStripes, true},
    };
    for (const Case& c : cases) {
        auto s = CreateMemorySurface(12, 10);
        PaintSphereSprite(*s, c.x, c.y, c.size, 3, c.type);
        int lit = 0;
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 12; ++x) lit += s->get_pixel(x, y) != kEntryBlack;
        EXPECT_EQ(lit > 0, c.paints) << c.x << "," << c.y << " size " << c.size << " type " << c.type;
        EXPECT_TRUE(s->raster().pen().null == false && s->raster().pen().colour.entry == kEntryBlack);
        EXPECT_TRUE(!s->raster().brush().null && s->raster().brush().colour.entry == kEntryBlack);
    }
}

TEST(SpherePainter, KeepsToTheClip) {
    auto s = CreateMemorySurface(40, 40);
    s->clip_to_rect(Rect{10, 12, 30, 25});
    PaintSphereSprite(*s, 20, 20, 60, 0, kSpriteDisc);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 12 && y < 25;
            ASSERT_EQ(s->get_pixel(x, y) != kEntryBlack, inside) << x << "," << y;
        }
}

// ---- The Sphere module -------------------------------------------------------------------------

#include "modules/sphere.h"
#include "solid_rig.h"

using solid_rig::Rig;

namespace {
SphereView ViewOf(Rig& r) { return r.View(InspectSphere); }
}  // namespace


TEST(SphereModule, ControlTable) {
    struct Row {
        int slot;
        const char* name;
        int32_t lo, hi, value, source, animatable, store;
    } rows[] = {
        {0, "Size", 15, 250, 100, kSourceSet, 1, 0},          {1, "Clip", 0, 1, 1, kSourceRandom, 0, 1},
        {2, "Reflect", 0, 1, 0, kSourceRandom, 0, 2},         {3, "Random Size", 0, 1, 0, kSourceSet, 0, 3},
        {4, "Clip Tiles", 0, 1, 0, kSourceSet, 0, 4},         {5, "Type", 0, 3, 0, kSourceRandom, 0, 5},
        {7, "Radius", 0, 100, 100, kSourceRandom, 1, 7},      {8, "Duration", 1, 1000, 20, kSourceSet, 0, 3},
        {9, "Strength", -10, 10, 1, kSourceSet, 0, 9},        {10, "X Tiling", 1, 20, 1, kSourceSet, 1, 4},
        {11, "Y Tiling", 1, 20, 1, kSourceSet, 1, 5},         {12, "Tile Type", 0, 5, 0, kSourceSet, 0, 6},
        {14, "Symmetry", 1, 128, 8, kSourceSet, 1, 1},        {15, "Sweep", 1, 360, 360, kSourceSet, 1, -1},
        {17, "X Center", 0, 100, 50, kSourceSet, 1, -1},      {18, "Y Center", 0, 100, 50, kSourceSet, 1, -1},
        {30, "Draw Start", 0, 100, 0, kSourceSet, 0, -1},     {31, "Draw Stop", 0, 100, 100, kSourceSet, 0, -1},
    };
    Rig run(kTypeSphere, 64, 48);
    int defined = 0;
    for (const Control& c : run.m->controls) defined += c.defined != 0;
    EXPECT_EQ(defined, static_cast<int>(std::size(rows)));
    for (const Row& r : rows) {
        const Control& c = run.m->controls[r.slot];
        EXPECT_STREQ(c.name, r.name) << r.slot;
        EXPECT_EQ(c.limit_lo, r.lo) << r.name;
        EXPECT_EQ(c.limit_hi, r.hi) << r.name;
        EXPECT_EQ(c.default_range_lo, r.lo) << r.name;
        EXPECT_EQ(c.default_range_hi, r.hi) << r.name;
        EXPECT_EQ(c.default_value, r.value) << r.name;
        EXPECT_EQ(c.default_source, r.source) << r.name;
        EXPECT_EQ(c.animatable, r.animatable) << r.name;
        EXPECT_EQ(c.store_number, r.store) << r.name;
        EXPECT_EQ(c.sense, 10) << r.name;
    }
}

// A quiet set-up to measure one sprite: no wedge cut, no reflection, ring radius 0 (every sprite
// sits on its tile's base point), disc sprites.
void Quiet(Rig& run) {
    run.Set(kSphereSlotClip, 0).Set(kSphereSlotReflect, 0).Set(kSphereSlotType, kSpriteDisc).Set(kSphereSlotRadius, 0);
    run.Set(kSlotSymmetry, 1);
}

// Width of the lit run along row y between x0 and x1.
int32_t LitWidth(const Rig& run, int32_t y, int32_t x0, int32_t x1) {
    int32_t first = -1, last = -1;
    for (int32_t x = x0; x < x1; ++x)
        if (run.At(x, y) != 0) {
            if (first < 0) first = x;
            last = x;
        }
    return first < 0 ? 0 : last - first + 1;
}

TEST(SphereModule, SpriteSizeFollowsTheTilingAndNeverDropsBelowTen) {
    struct Case {
        int32_t size, tiling, random_size;
        int32_t lo, hi;  // bounds of the sprite's width over the frames
    } cases[] = {
        {100, 1, 0, 99, 100},   // 2 x Size / (1 + 1)
        {100, 4, 0, 24, 25},    // 2 x 100 / 8
        {100, 20, 0, 9, 10},    // 5, raised to 10
        {15, 20, 0, 9, 10},     // 1, raised to 10
        {15, 1, 1, 9, 15},      // random below 15, raised to 10
        {250, 1, 1, 9, 250},
    };
    for (const Case& c : cases) {
        Rig run(kTypeSphere, 400, 300, 11);
        Quiet(run);
        run.Set(kSphereSlotSize, c.size).Set(kSphereSlotRandomSize, c.random_size);
        run.Set(kSlotXTiling, c.tiling).Set(kSlotYTiling, c.tiling).Start();
        const int32_t tw = 400 / c.tiling, th = 300 / c.tiling;
        int32_t smallest = INT32_MAX, largest = 0;
        for (int f = 0; f < 12; ++f) {
            run.surface->clear_all();
            run.Frame();
            // The sprite of tile (0, 0) sits at the tile's middle.
            const int32_t width = LitWidth(run, th / 2 - 1, 0, tw);
            smallest = std::min(smallest, width);
            largest = std::max(largest, width);
        }
        EXPECT_GE(smallest, c.lo) << c.size << " tiling " << c.tiling;
        EXPECT_LE(largest, c.hi) << c.size << " tiling " << c.tiling;
        if (c.random_size != 0) {
            EXPECT_LT(smallest, largest) << "a random size per frame";
        }
    }
}

TEST(SphereModule, SymmetryBelowThreeNeverCutsToTheWedge) {
    struct Case {
        int32_t symmetry, clip, want;
    } cases[] = {{1, 1, 0}, {2, 1, 0}, {3, 1, 1}, {8, 1, 1}, {8, 0, 0}};
    for (const Case& c : cases) {
        Rig run(kTypeSphere, 120, 90);
        run.Set(kSlotSymmetry, c.symmetry).Set(kSphereSlotClip, c.clip).Start();
        EXPECT_EQ(ViewOf(run).clip, c.want) << c.symmetry;
    }
    // A live Symmetry that falls below 3 clears it too, and it stays cleared until initialize.
    Rig run(kTypeSphere, 120, 90);
    run.Set(kSphereSlotClip, 1).Set(kSlotSymmetry, 8).Start();
    ASSERT_EQ(ViewOf(run).clip, 1);
    run.Drive(kSlotSymmetry, kSourceOscillate, 1, 2);
    run.Frame();
    EXPECT_EQ(ViewOf(run).clip, 0);
    run.Drive(kSlotSymmetry, kSourceOscillate, 6, 9);
    run.Frames(3);
    EXPECT_EQ(ViewOf(run).clip, 0);
}

TEST(SphereModule, WedgeCutKeepsEachSpriteInsideItsWedge) {
    // Four wedges over a quarter turn (x and y offsets both positive, so below and right of the
    // centre): cut to the wedges nothing reaches above or left of the centre; uncut, the large
    // sprites near the centre spill over.
    for (int32_t clip : {0, 1}) {
        Rig run(kTypeSphere, 400, 300, 5);
        run.Set(kSphereSlotClip, clip).Set(kSphereSlotReflect, 1).Set(kSphereSlotType, kSpriteSquare);
        run.Set(kSlotSymmetry, 4).Set(kSlotSweep, 90).Set(kSphereSlotRadius, 20).Set(kSphereSlotSize, 120).Start();
        run.Frames(10);
        int spilled = 0;
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x) spilled += (x < 200 || y < 150) && run.At(x, y) != 0;
        if (clip != 0) {
            EXPECT_EQ(spilled, 0);
        } else {
            EXPECT_GT(spilled, 100);
        }
    }
}

TEST(SphereModule, ClipTilesKeepsSpritesInTheirTiles) {
    // Tile Type 1 draws only the tiles with c + r odd; (0, 0) and (1, 1) stay black when clipped.
    for (int32_t clip_tiles : {0, 1}) {
        Rig run(kTypeSphere, 400, 300, 9);
        run.Set(kSphereSlotClipTiles, clip_tiles).Set(kSphereSlotSize, 250).Set(kSphereSlotRadius, 60);
        run.Set(kSlotXTiling, 2).Set(kSlotYTiling, 2).Set(kSlotTileType, 1).Start();
        run.Frames(20);
        int in_undrawn = 0;
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x) in_undrawn += ((x < 200) == (y < 150)) && run.At(x, y) != 0;
        if (clip_tiles != 0) {
            EXPECT_EQ(in_undrawn, 0);
        } else {
            EXPECT_GT(in_undrawn, 0);
        }
    }
}

// The middle of the lit pixels, and their animated indices.
struct Blob {
    double x = 0, y = 0;
    int lowest = 999, highest = -1, count = 0;
};
Blob BlobOf(const Rig& run) {
    Blob b;
    for (int32_t y = 0; y < run.h; ++y)
        for (int32_t x = 0; x < run.w; ++x) {
            const uint8_t e = run.At(x, y);
            if (e == 0) continue;
            b.x += x, b.y += y, ++b.count;
            b.lowest = std::min(b.lowest, e - kFirstAnimatedEntry);
            b.highest = std::max(b.highest, e - kFirstAnimatedEntry);
        }
    if (b.count > 0) b.x /= b.count, b.y /= b.count;
    return b;
}

TEST(SphereModule, RadiusSetsTheRingAndTheSpriteColours) {
    // 800 x 600: the ring radius at 100 % is the half diagonal, 500. Colour factor 3: the sprite is
    // number (trunc(v x 2.36) x 3 / 20) mod 10, painted from colour 20 x its number.
    struct Case {
        int32_t radius;
        double distance;
        int sprite;
    } cases[] = {{0, 0, 0}, {20, 100, 7}, {40, 200, 4}};
    for (const Case& c : cases) {
        // The colour factor is drawn at initialize: the first seed that draws 3.
        std::unique_ptr<Rig> drawn;
        for (uint32_t seed = 21; seed < 1000; ++seed) {
            drawn = std::make_unique<Rig>(kTypeSphere, 800, 600, seed);
            Quiet(*drawn);
            drawn->Set(kSphereSlotRadius, c.radius).Set(kSphereSlotSize, 40).Start();
            if (ViewOf(*drawn).colour_factor == 3) break;
        }
        Rig& run = *drawn;
        ASSERT_EQ(ViewOf(run).colour_factor, 3);
        run.Frame();
        const Blob b = BlobOf(run);
        ASSERT_GT(b.count, 0);
        EXPECT_NEAR(std::hypot(b.x - 400, b.y - 300), c.distance, 2.0) << c.radius;
        EXPECT_GE(b.lowest, c.sprite * 20) << c.radius;
        EXPECT_LE(b.highest, c.sprite * 20 + 22) << c.radius;
    }
}

TEST(SphereModule, RandomRadiusJumpsEveryFrame) {
    Rig run(kTypeSphere, 800, 600, 23);
    Quiet(run);
    run.Set(kSphereSlotSize, 40);
    run.m->controls[kSphereSlotRadius].source = kSourceRandom;
    run.Start();
    std::vector<int> distances;
    for (int f = 0; f < 12; ++f) {
        run.surface->clear_all();
        run.Frame();
        const Blob b = BlobOf(run);
        if (b.count == 0) continue;
        const double d = std::hypot(b.x - 400, b.y - 300);
        EXPECT_LE(d, 500 + 2);
        distances.push_back(static_cast<int>(d / 10));
    }
    std::sort(distances.begin(), distances.end());
    distances.erase(std::unique(distances.begin(), distances.end()), distances.end());
    EXPECT_GE(distances.size(), 8u);
}

TEST(SphereModule, SpriteStripFitsTheLargestSize) {
    struct Case {
        int32_t source, value, lo, hi;
        int32_t want_lo, want_hi;
    } cases[] = {
        {kSourceSet, 80, 15, 250, 80, 80},
        {kSourceRandom, 80, 30, 60, 30, 60},          // settled into the range first
        {kSourceOscillate, 80, 40, 200, 200, 200},    // animated: the top of the range
        {kSourceOscillate, 80, 200, 40, 200, 200},    // reversed
        {kSourceNoise, 80, 20, 90, 90, 90},
    };
    for (const Case& c : cases) {
        Rig run(kTypeSphere, 160, 120);
        run.Drive(kSphereSlotSize, c.source, c.lo, c.hi);
        run.m->controls[kSphereSlotSize].value = c.value;
        run.Start();
        const SphereView st = ViewOf(run);
        EXPECT_GE(st.sprite_size, c.want_lo) << c.source;
        EXPECT_LE(st.sprite_size, c.want_hi) << c.source;
        ASSERT_FALSE(st.sprite_entries.empty());
        EXPECT_EQ(st.sprites_width, kSphereSprites * (st.sprite_size + 2));
        EXPECT_EQ(st.sprites_height, st.sprite_size + 2);
        run.Frames(40);  // an animated size never asks for more than the strip holds
    }
}

TEST(SphereModule, DurationRestartRepaintsTheSprites) {
    Rig run(kTypeSphere, 160, 120);
    run.Set(kSphereSlotType, kSpriteDisc).Set(kSphereSlotSize, 50).Set(kSlotDuration, 1).Start();
    ASSERT_EQ(ViewOf(run).sprite_size, 50);
    run.Set(kSphereSlotType, kSpriteHorizontalStripes).Set(kSphereSlotSize, 80);
    run.Frames(30);  // 480 ms: not yet
    EXPECT_EQ(ViewOf(run).sprite_size, 50);
    run.Frames(40);
    const SphereView st = ViewOf(run);
    EXPECT_EQ(st.type, kSpriteHorizontalStripes);
    EXPECT_EQ(st.sprite_size, 80);
    EXPECT_EQ(st.sprites_width, kSphereSprites * 82);
    // Sprite k is painted from colour 20 k: its middle row runs through that run of colours.
    const Point c = SphereSpriteCentre(3, 80);
    const uint8_t e = st.sprite_entries[static_cast<size_t>(c.y) * st.sprites_width + c.x];
    EXPECT_GE(e - kFirstAnimatedEntry, 60);
    EXPECT_LE(e - kFirstAnimatedEntry, 60 + 42);
}

TEST(SphereModule, ClosedGateDrawsNothing) {
    Rig run(kTypeSphere, 160, 120);
    run.Set(kSlotDrawStart, 101).Set(kSlotDrawStop, 101).Start();
    EXPECT_EQ(run.Frame(), kNotDrawn);
    EXPECT_EQ(run.Lit(), 0);
}

TEST(SphereModule, MirroredColumnsAndRowsTurnTheRingOver) {
    // One sprite per tile, off its base point: in a mirrored column it sits mirrored about the
    // tile border, in a plain one it is a shifted copy.
    struct Case {
        int32_t tile_type;
        bool mirror_x, mirror_y;
    } cases[] = {{0, true, true}, {3, false, false}, {4, false, true}, {5, true, false}};
    for (const Case& c : cases) {
        Rig run(kTypeSphere, 400, 300, 13);
        Quiet(run);
        run.Set(kSphereSlotRadius, 30).Set(kSphereSlotSize, 60).Set(kSlotXTiling, 2).Set(kSlotYTiling, 2);
        run.Set(kSlotTileType, c.tile_type).Start();
        run.Frame();
        // The middle of the lit pixels of each tile.
        double sx[2][2] = {}, sy[2][2] = {};
        int n[2][2] = {};
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x)
                if (run.At(x, y) != 0) {
                    const int tc = x / 200, tr = y / 150;
                    sx[tc][tr] += x, sy[tc][tr] += y, ++n[tc][tr];
                }
        for (int tc = 0; tc < 2; ++tc)
            for (int tr = 0; tr < 2; ++tr) {
                ASSERT_GT(n[tc][tr], 0) << c.tile_type;
                sx[tc][tr] /= n[tc][tr], sy[tc][tr] /= n[tc][tr];
            }
        const double x0 = sx[0][0], y0 = sy[0][0];
        ASSERT_GT(std::fabs(x0 - 100) + std::fabs(y0 - 75), 10) << "the sprite sits off its base point";
        const double want_x1 = c.mirror_x ? 400 - x0 : x0 + 200;
        const double want_y1 = c.mirror_y ? 300 - y0 : y0 + 150;
        EXPECT_NEAR(sx[1][0], want_x1, 1.5) << c.tile_type;
        EXPECT_NEAR(sy[1][0], y0, 1.5) << c.tile_type;
        EXPECT_NEAR(sx[0][1], x0, 1.5) << c.tile_type;
        EXPECT_NEAR(sy[0][1], want_y1, 1.5) << c.tile_type;
    }
}
