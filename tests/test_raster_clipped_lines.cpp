// One-pixel lines walk only the part of themselves that lies inside the clip. These tests hold the
// drawn pixels to a reference walk that visits every pixel of the line and tests each against the
// clip, over hostile lines, seeded random lines and clips away from the origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/raster.h"
#include "surface_test_util.h"

using namespace mandra;

namespace {

constexpr int32_t kW = 48, kH = 40;
constexpr uint8_t kInk = 100;
constexpr int64_t kFullWalkLimit = 1 << 16;  // longer lines are referenced column by column

struct Line {
    Point a, b;
};

std::string Describe(const Line& l) {
    return "(" + std::to_string(l.a.x) + ", " + std::to_string(l.a.y) + ") -> (" + std::to_string(l.b.x) + ", " +
           std::to_string(l.b.y) + ")";
}

// A clip set-up applied to a fresh raster.
struct ClipCase {
    const char* name;
    void (*apply)(Raster&);
};

const ClipCase kClips[] = {
    {"whole raster", [](Raster&) {}},
    {"inner rectangle", [](Raster& r) { r.intersect_clip_rect({7, 5, 29, 19}); }},
    {"bottom right corner", [](Raster& r) { r.intersect_clip_rect({30, 25, kW, kH}); }},
    {"one pixel", [](Raster& r) { r.intersect_clip_rect({11, 13, 12, 14}); }},
    {"one row", [](Raster& r) { r.intersect_clip_rect({3, 17, 40, 18}); }},
    {"one column", [](Raster& r) { r.intersect_clip_rect({21, 2, 22, 35}); }},
    {"ellipse region", [](Raster& r) { r.intersect_clip_ellipse(5, 4, 41, 33); }},
    {"rectangle within a triangle region",
     [](Raster& r) {
         const Point tri[] = {{2, 1}, {46, 9}, {9, 38}};
         r.intersect_clip_polygon(tri, 3);
         r.intersect_clip_rect({6, 3, 37, 30});
     }},
};

// A background of every entry value, so that inverting and painting leave different traces.
void Fill(Raster& r) {
    for (int32_t i = 0; i < kW * kH; ++i) r.data()[i] = static_cast<uint8_t>(i * 37 + 11);
}

void Apply(Raster& r, int32_t x, int32_t y, Rop2 rop) {
    if (!r.writable(x, y)) return;
    uint8_t& p = r.data()[y * kW + x];
    p = rop == Rop2::Not ? static_cast<uint8_t>(255 - p) : kInk;
}

int64_t FloorDiv(__int128 n, int64_t d) {  // d > 0
    __int128 q = n / d;
    if (n % d != 0 && n < 0) --q;
    return static_cast<int64_t>(q);
}

// The minor coordinate of a line at major offset i: the nearest integer to i * minor / D, a tie
// going to the smaller one.
int64_t NearestMinor(int64_t start, int64_t i, int64_t minor, int64_t D) {
    const __int128 num = static_cast<__int128>(i) * minor;
    int64_t c = FloorDiv(num, D);
    const __int128 rem = num - static_cast<__int128>(c) * D;
    if (2 * rem > D) ++c;
    return start + c;
}

// The pixels of a line over the columns (or rows) of the raster, worked out one by one.
void ColumnWalk(const Line& l, const std::function<void(int32_t, int32_t)>& visit) {
    const int64_t dx = static_cast<int64_t>(l.b.x) - l.a.x, dy = static_cast<int64_t>(l.b.y) - l.a.y;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const int64_t major = x_major ? dx : dy, minor = x_major ? dy : dx, D = std::llabs(major);
    if (D == 0) return;
    const int64_t a0 = x_major ? l.a.x : l.a.y, b0 = x_major ? l.a.y : l.a.x;
    for (int64_t a = 0; a < (x_major ? kW : kH); ++a) {
        const int64_t i = major > 0 ? a - a0 : a0 - a;
        if (i < 0 || i >= D) continue;
        const int64_t b = NearestMinor(b0, i, minor, D);
        if (b < 0 || b >= (x_major ? kH : kW)) continue;
        x_major ? visit(static_cast<int32_t>(a), static_cast<int32_t>(b))
                : visit(static_cast<int32_t>(b), static_cast<int32_t>(a));
    }
}

int64_t MajorLength(const Line& l) {
    return std::max(std::llabs(static_cast<int64_t>(l.b.x) - l.a.x), std::llabs(static_cast<int64_t>(l.b.y) - l.a.y));
}

// The reference: every pixel of the line, each tested against the clip.
void ReferenceLine(Raster& r, const Line& l, Rop2 rop) {
    auto visit = [&](int32_t x, int32_t y) { Apply(r, x, y, rop); };
    if (MajorLength(l) <= kFullWalkLimit) {
        Raster::LineDda(l.a.x, l.a.y, l.b.x, l.b.y, visit);
    } else {
        ColumnWalk(l, visit);
    }
}

// Draws l with line_to and with the reference under clip and rop; the first differing pixel, or "".
std::string Difference(const ClipCase& clip, const Line& l, Rop2 rop) {
    Raster drawn(kW, kH), expected(kW, kH);
    for (Raster* r : {&drawn, &expected}) {
        Fill(*r);
        clip.apply(*r);
    }
    drawn.select_pen(Pen::Solid(1, Colour{kInk}));
    drawn.set_rop2(rop);
    drawn.move_to(l.a.x, l.a.y);
    drawn.line_to(l.b.x, l.b.y);
    ReferenceLine(expected, l, rop);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            if (drawn.get_pixel(x, y) != expected.get_pixel(x, y))
                return std::string(clip.name) + (rop == Rop2::Not ? ", inverting" : ", painting") + ": " +
                       Describe(l) + " differs at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return "";
}

const Line kHostile[] = {
    // Horizontal and vertical, along, on and just past the edges of the clips.
    {{-5, 5}, {60, 5}},
    {{60, 18}, {-5, 18}},
    {{-1000, 17}, {1000, 17}},
    {{7, 19}, {29, 19}},
    {{7, 4}, {29, 4}},
    {{21, -9}, {21, 70}},
    {{28, 50}, {28, -50}},
    {{29, 5}, {29, 19}},
    {{6, 5}, {6, 19}},
    // Starting or ending exactly on a clip edge: the end point is never drawn.
    {{7, 5}, {29, 5}},
    {{29, 5}, {7, 5}},
    {{28, 18}, {7, 5}},
    {{7, 5}, {28, 18}},
    {{12, 14}, {11, 13}},
    {{11, 13}, {12, 14}},
    {{11, 13}, {11, 14}},
    {{11, 13}, {12, 13}},
    // Every octant through an inner point, with exact half-way steps.
    {{0, 0}, {40, 20}},
    {{40, 20}, {0, 0}},
    {{0, 39}, {40, 19}},
    {{40, 19}, {0, 39}},
    {{10, 0}, {20, 39}},
    {{20, 39}, {10, 0}},
    {{30, 0}, {20, 39}},
    {{20, 39}, {30, 0}},
    {{-3, 2}, {44, 3}},
    {{44, 3}, {-3, 2}},
    {{3, -1}, {4, 44}},
    {{4, 44}, {3, -1}},
    // Diagonals, corner to corner and grazing the clip corners.
    {{0, 0}, {48, 40}},
    {{47, 39}, {-1, -9}},
    {{-10, 15}, {20, -15}},
    {{29, 4}, {36, 11}},
    {{6, 20}, {-1, 27}},
    // Degenerate lines.
    {{11, 13}, {11, 13}},
    {{0, 0}, {0, 0}},
    {{5, 5}, {6, 6}},
    {{INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN}},
    // Huge coordinates near the 32-bit limits.
    {{INT32_MIN, 5}, {INT32_MAX, 6}},
    {{INT32_MAX, 6}, {INT32_MIN, 5}},
    {{INT32_MIN, 0}, {INT32_MAX, 1}},
    {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}},
    {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}},
    {{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}},
    {{INT32_MIN + 1, INT32_MAX}, {INT32_MAX, INT32_MIN + 7}},
    {{15, INT32_MIN}, {16, INT32_MAX}},
    {{INT32_MAX, 20}, {INT32_MIN, -20}},
    {{-2147483000, -1073741500}, {2147483000, 1073741540}},
    {{INT32_MAX, INT32_MAX}, {INT32_MAX - 1, 0}},
    {{INT32_MIN, 12}, {10, 12}},
    {{10, 12}, {INT32_MIN, 12}},
    {{20, 10}, {INT32_MAX, INT32_MAX}},
    {{20, 10}, {INT32_MIN, INT32_MAX}},
};

TEST(RasterClippedLine, HostileLinesDrawWhatTheFullWalkDraws) {
    for (const ClipCase& clip : kClips)
        for (const Line& l : kHostile)
            for (Rop2 rop : {Rop2::CopyPen, Rop2::Not}) {
                const std::string d = Difference(clip, l, rop);
                EXPECT_EQ(d, "");
            }
}

// End points at three scales: around the raster, well outside it and anywhere in 32 bits.
Point RandomPoint(std::mt19937& g, int scale) {
    switch (scale) {
        case 0: return {std::uniform_int_distribution<int32_t>(-20, kW + 20)(g), std::uniform_int_distribution<int32_t>(-20, kH + 20)(g)};
        case 1: return {std::uniform_int_distribution<int32_t>(-3000, 3000)(g), std::uniform_int_distribution<int32_t>(-3000, 3000)(g)};
        default: return {std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(g),
                         std::uniform_int_distribution<int32_t>(INT32_MIN, INT32_MAX)(g)};
    }
}

std::vector<Line> RandomLines(uint32_t seed, int count) {
    std::mt19937 g(seed);
    std::vector<Line> lines;
    for (int i = 0; i < count; ++i) {
        const int sa = static_cast<int>(g() % 3), sb = static_cast<int>(g() % 3);
        Line l{RandomPoint(g, sa), RandomPoint(g, sb)};
        // A huge line at a random angle seldom meets the raster: aim every second one through it.
        if (sa == 2 && sb == 2 && (i & 1)) {
            const Point through = RandomPoint(g, 0);
            l.b = {static_cast<int32_t>(std::clamp<int64_t>(2 * static_cast<int64_t>(through.x) - l.a.x, INT32_MIN, INT32_MAX)),
                   static_cast<int32_t>(std::clamp<int64_t>(2 * static_cast<int64_t>(through.y) - l.a.y, INT32_MIN, INT32_MAX))};
        }
        lines.push_back(l);
    }
    return lines;
}

TEST(RasterClippedLine, RandomLinesDrawWhatTheFullWalkDraws) {
    const std::vector<Line> lines = RandomLines(20261218, 3000);
    for (const ClipCase& clip : kClips) {
        int failures = 0;
        for (size_t i = 0; i < lines.size() && failures < 5; ++i) {
            const std::string d = Difference(clip, lines[i], i % 2 ? Rop2::Not : Rop2::CopyPen);
            EXPECT_EQ(d, "") << "line " << i;
            failures += !d.empty();
        }
    }
}

// The steps reported inside a rectangle are exactly those whose pixels the full walk finds there.
TEST(RasterClippedLine, StepsInsideARectangleAreThoseTheFullWalkFindsThere) {
    const Rect rects[] = {{7, 5, 29, 19}, {0, 0, kW, kH}, {11, 13, 12, 14}, {3, 17, 40, 18}, {21, 2, 22, 35},
                          {-30, -40, -10, -20}};
    std::vector<Line> lines(std::begin(kHostile), std::end(kHostile));
    for (const Line& l : RandomLines(7, 3000))
        if (MajorLength(l) <= kFullWalkLimit) lines.push_back(l);
    for (const Rect& rect : rects)
        for (const Line& l : lines) {
            if (MajorLength(l) > kFullWalkLimit) continue;
            int64_t step = 0, want_first = -1, want_last = -1;
            Raster::LineDda(l.a.x, l.a.y, l.b.x, l.b.y, [&](int32_t x, int32_t y) {
                if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
                    if (want_first < 0) want_first = step;
                    want_last = step;
                }
                ++step;
            });
            int64_t first = -7, last = -7;
            const bool any = LineStepsInside(l.a.x, l.a.y, l.b.x, l.b.y, rect, &first, &last);
            const std::string where = Describe(l) + " in (" + std::to_string(rect.left) + ", " +
                                      std::to_string(rect.top) + ", " + std::to_string(rect.right) + ", " +
                                      std::to_string(rect.bottom) + ")";
            ASSERT_EQ(any, want_first >= 0) << where;
            if (any) {
                ASSERT_EQ(first, want_first) << where;
                ASSERT_EQ(last, want_last) << where;
            }
        }
}

// The column-by-column reference used for huge lines agrees with the full walk where both can run.
TEST(RasterClippedLine, ColumnReferenceAgreesWithTheFullWalk) {
    for (const Line& l : RandomLines(99, 2000)) {
        if (MajorLength(l) > kFullWalkLimit) continue;
        std::vector<std::pair<int32_t, int32_t>> full, columns;
        Raster::LineDda(l.a.x, l.a.y, l.b.x, l.b.y, [&](int32_t x, int32_t y) {
            if (x >= 0 && x < kW && y >= 0 && y < kH) full.push_back({x, y});
        });
        ColumnWalk(l, [&](int32_t x, int32_t y) { columns.push_back({x, y}); });
        std::sort(full.begin(), full.end());
        std::sort(columns.begin(), columns.end());
        ASSERT_EQ(full, columns) << Describe(l);
    }
}

// A closed outline drawn inverting: every vertex is the end of one edge and the start of the next,
// so a vertex inside the clip is complemented exactly once.
TEST(RasterClippedLine, InvertedOutlineTouchesEachVertexOnce) {
    const Point square[] = {{-100, 3}, {20, 2}, {44, 30}, {9, 36}};
    for (const ClipCase& clip : kClips) {
        Raster drawn(kW, kH), expected(kW, kH);
        for (Raster* r : {&drawn, &expected}) {
            Fill(*r);
            clip.apply(*r);
        }
        drawn.select_pen(Pen::Solid(1, Colour{kInk}));
        drawn.select_brush(Brush::Null());
        drawn.set_rop2(Rop2::Not);
        drawn.polygon(square, 4);
        for (int i = 0; i < 4; ++i) ReferenceLine(expected, {square[i], square[(i + 1) % 4]}, Rop2::Not);
        EXPECT_EQ(std::vector<uint8_t>(drawn.data(), drawn.data() + kW * kH),
                  std::vector<uint8_t>(expected.data(), expected.data() + kW * kH))
            << clip.name;
        Raster background(kW, kH);
        Fill(background);
        for (int i = 1; i < 4; ++i) {
            if (!drawn.writable(square[i].x, square[i].y)) continue;
            EXPECT_EQ(drawn.get_pixel(square[i].x, square[i].y), 255 - background.get_pixel(square[i].x, square[i].y))
                << clip.name << ", vertex " << i;
        }
    }
}

}  // namespace
