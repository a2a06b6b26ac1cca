// The raster's fast paths (wide strokes moved from tile to tile or worked out row by row, thin lines
// inside the clip, polygon rows filled in place, figures that go up once and down once walked side
// by side) against plain references worked out pixel by pixel or capsule by capsule: the same pixels
// for hostile figures, clips and raster-2 modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/raster.h"
#include "platform/wide_stroke.h"
#include "surface_test_util.h"

using namespace mandra;

namespace {

// A pixel x belongs to a run when x + 1/64 lies within it, so runs come out half-open without a
// special case for whole-number edges. A run from 10 to 12 starts at ceil(9.98) = 10 and ends
// before floor(11.98) + 1 = 12: pixels 10 and 11. The value is a power of two, so adding it to a
// coordinate of ordinary size is exact.
constexpr double kBias = 1.0 / 64.0;

// One round-ended segment row by row, each row worked out on its own: the two end caps and the
// band between them, sampled a hair below and right of the pixel position.
void ReferenceCapsule(PointF a, PointF b, double r, const Rect& clip, std::vector<Span>& out) {
    // The row range is clamped to the clip while still in doubles. A coordinate near the int32
    // limits plus r may not fit an int32, and without the clamp the loop below could walk billions
    // of rows. Where the figure misses the clip, first exceeds last and the loop does not run.
    const double ymin = std::min(a.y, b.y) - r, ymax = std::max(a.y, b.y) + r;
    const double first = std::max(std::ceil(ymin - kBias), static_cast<double>(clip.top));
    const double last = std::min(std::floor(ymax - kBias), static_cast<double>(clip.bottom) - 1.0);
    // Two equal points give len 0. The direction is then left at 0 instead of dividing by zero,
    // the band is skipped below, and the two caps coincide as one disc.
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    const double ux = len > 0 ? dx / len : 0, uy = len > 0 ? dy / len : 0;
    // A direction component this small counts as zero. Its condition then no longer depends on x,
    // so it is tested once for the whole row instead of being divided through.
    const bool along_x = std::fabs(ux) >= 1e-12, across_x = std::fabs(uy) >= 1e-12;
    const double inv_ux = along_x ? 1.0 / ux : 0, inv_uy = across_x ? 1.0 / uy : 0;
    for (double yr = first; yr <= last; yr += 1.0) {
        const double py = yr + kBias, ea = py - a.y, eb = py - b.y;
        // An empty run to begin with, lo above hi. The caps and the band only widen it, and it
        // stays empty for a row that none of them touches.
        double lo = 1e300, hi = -1e300;
        // The cap is a disc: at a height ea from its centre the row is inside for h = sqrt(r * r -
        // ea * ea) to either side. The test against r keeps the root's argument from going
        // negative.
        if (std::fabs(ea) <= r) {
            const double h = std::sqrt(r * r - ea * ea);
            lo = a.x - h;
            hi = a.x + h;
        }
        if (std::fabs(eb) <= r) {
            const double h = std::sqrt(r * r - eb * eb);
            lo = std::min(lo, b.x - h);
            hi = std::max(hi, b.x + h);
        }
        // For a point d to the right of a.x, the distance along the segment is along + d * ux and
        // must lie in 0..len; the distance across is across - d * uy and must lie in -r..r.
        // Solving each for d gives an interval, and s..t is where both hold. From (0,0) to (10,0)
        // with r = 2, row 1 gives the band 0..10; the caps widen it to -1.72..11.72, so pixels -1
        // to 11 are covered.
        if (len > 0) {
            double s = -1e300, t = 1e300;
            const double along = ea * uy, across = ea * ux;
            if (along_x) {
                // The two solutions swap places when ux is negative, hence the min and max around
                // p and q. The same goes for uy further down.
                const double p = -along * inv_ux, q = (len - along) * inv_ux;
                s = std::max(s, a.x + std::min(p, q));
                t = std::min(t, a.x + std::max(p, q));
            } else if (along < 0 || along > len) {
                // The segment is upright and the row lies beyond one of its ends, so no x can
                // satisfy the condition. Setting s above any t empties the band and leaves the row
                // to the caps.
                s = 1e300;
            }
            if (across_x) {
                const double p = (across - r) * inv_uy, q = (across + r) * inv_uy;
                s = std::max(s, a.x + std::min(p, q));
                t = std::min(t, a.x + std::max(p, q));
            } else if (across < -r || across > r) {
                s = 1e300;
            }
            // Taking the outermost ends is enough because a capsule is convex: its caps and band
            // meet a row in one unbroken run.
            if (s <= t) {
                lo = std::min(lo, s);
                hi = std::max(hi, t);
            }
        }
        if (lo > hi) continue;
        // The ends are clipped as doubles too. The casts happen only when x0 < x1, and both then
        // lie within the clip, so they cannot overflow however far away the figure reaches.
        const double x0 = std::max(std::ceil(lo - kBias), static_cast<double>(clip.left));
        const double x1 = std::min(std::floor(hi - kBias) + 1.0, static_cast<double>(clip.right));
        if (x0 < x1) out.push_back({static_cast<int32_t>(yr), static_cast<int32_t>(x0), static_cast<int32_t>(x1)});
    }
}

// What a wide polyline covers: the union of its capsules.
std::vector<Span> ReferenceWideStroke(const std::vector<Point>& pts, bool closed, int32_t width, const Rect& clip) {
    // One point makes a dot, and an empty list makes nothing. The closing segment is added only
    // from three points on, since with two it would repeat the first. Neighbouring capsules
    // overlap at their joint, so the spans are merged: left as they are, expect_spans would flip a
    // shared pixel twice under inversion and expect it unchanged.
    std::vector<Span> spans;
    const double r = width / 2.0;
    auto real = [](Point p) { return PointF{static_cast<double>(p.x), static_cast<double>(p.y)}; };
    const size_t n = pts.size();
    if (n == 1) ReferenceCapsule(real(pts[0]), real(pts[0]), r, clip, spans);
    for (size_t i = 0; i + 1 < n; ++i) ReferenceCapsule(real(pts[i]), real(pts[i + 1]), r, clip, spans);
    if (closed && n > 2) ReferenceCapsule(real(pts[n - 1]), real(pts[0]), r, clip, spans);
    MergeSpans(spans);
    return spans;
}

// Alternate fill pixel by pixel: inside when an odd number of edges with y0 <= y < y1 cross row y
// at or left of x, crossings rounded up exactly.
bool ReferenceInside(const std::vector<Point>& pts, int64_t x, int64_t y) {
    int crossings = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        Point p = pts[i], q = pts[(i + 1) % pts.size()];
        // A level edge crosses no row and would make dy zero in the division below. The swap after
        // it makes dy positive, which the rounding relies on.
        if (p.y == q.y) continue;
        if (p.y > q.y) std::swap(p, q);
        // The lower end of an edge is left out, so a corner where the outline passes on downwards
        // counts once, for the edge that starts there, and not twice.
        if (y < p.y || y >= q.y) continue;
        const int64_t dy = static_cast<int64_t>(q.y) - p.y, num = (y - p.y) * (static_cast<int64_t>(q.x) - p.x);
        // Integer division drops the fraction towards zero, which already rounds a negative
        // quotient up; only a positive one with a remainder needs the extra 1. So 7 / 2 becomes 4
        // and -7 / 2 becomes -3.
        int64_t cross = num / dy + ((num % dy != 0 && num > 0) ? 1 : 0);  // ceil
        cross += p.x;
        // A pixel exactly on a crossing counts as past it, so left edges are filled and right
        // edges are not. For a square from 5 to 30, x = 5 has passed one crossing and is inside,
        // while x = 30 has passed two and is outside.
        crossings += cross <= x;
    }
    return crossings % 2 == 1;
}

// A raster with a pattern in it, so that inversion and overwriting both show.
struct Canvas {
    // The raster and the expected bytes start out equal, and each test then draws on the first and
    // applies its reference to the second. Rows are addressed at y * w with no padding, so the
    // raster's stride must equal its width; the widths used here are all multiples of four.
    explicit Canvas(int32_t w, int32_t h) : raster(w, h), expected(static_cast<size_t>(w) * h) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Values run from 10 to 209. As 255 is odd, no value is its own inverse, so a
                // pixel flipped once always differs from its start.
                const uint8_t v = static_cast<uint8_t>((x * 7 + y * 13) % 200 + 10);
                raster.data()[static_cast<size_t>(y) * w + x] = v;
                expected[static_cast<size_t>(y) * w + x] = v;
            }
    }
    // The clip must lie within the canvas, because it is all that keeps the index below in range.
    // Inversion flips a pixel each time a span covers it, so spans passed with invert set must not
    // overlap within one call; separate calls model separate drawing operations.
    void expect_spans(const std::vector<Span>& spans, const Rect& clip, uint8_t entry, bool invert) {
        for (const Span& s : spans)
            for (int32_t x = std::max(s.x0, clip.left); x < std::min(s.x1, clip.right); ++x) {
                if (s.y < clip.top || s.y >= clip.bottom) continue;
                uint8_t& p = expected[static_cast<size_t>(s.y) * raster.width() + x];
                p = invert ? static_cast<uint8_t>(255 - p) : entry;
            }
    }
    // The whole canvas is compared, not just the clip or the figure, so a stray pixel outside the
    // clip counts as well.
    int differences() const {
        int n = 0;
        for (size_t i = 0; i < expected.size(); ++i) n += raster.data()[i] != expected[i];
        return n;
    }
    Raster raster;
    std::vector<uint8_t> expected;
};

Rect ClipOf(const Raster& r) { return r.clip_rect(); }

// All offsets of a case are drawn on one canvas without clearing it. Where inverted tiles overlap,
// a pixel flips once for each tile, in the raster and in the expectation alike.
struct WideCase {
    const char* name;
    std::vector<Point> figure;
    bool closed;
    int32_t width;
    Rect clip;
    bool invert;
    std::vector<Point> offsets;  // the figure is drawn at each, in turn
};

TEST(RasterAgainstReference, WideStrokesDrawnAgainAtOffsetsCoverWhatEachCapsuleCovers) {
    const Rect whole{0, 0, 160, 120};
    const std::vector<Point> curve = {{10, 10}, {14, 12}, {19, 15}, {23, 19}, {26, 24}, {27, 30}, {25, 35}};
    const std::vector<Point> back_and_forth = {{30, 30}, {60, 32}, {31, 34}, {61, 36}};
    // The 401 pen covers its whole clip at each of its three offsets, so every pixel there flips
    // three times and ends inverted. Offsets that go back to an earlier place or leave the raster
    // draw the same shape again after others came in between.
    const WideCase cases[] = {
        {"tiles of a curve, wide pen, no clip", curve, false, 40, whole, false, {{0, 0}, {40, 0}, {80, 0}, {0, 40}, {40, 40}}},
        {"the same tiles inverted: each pixel once", curve, false, 40, whole, true, {{0, 0}, {40, 0}, {80, 0}, {40, 40}}},
        {"even width, clipped to a tile", curve, false, 12, Rect{40, 0, 80, 40}, false, {{0, 0}, {40, 0}, {80, 0}}},
        {"odd width, closed, clipped to a band", back_and_forth, true, 7, Rect{0, 31, 160, 35}, false,
         {{0, 0}, {5, 1}, {10, 2}, {5, 1}}},
        {"pen far wider than the raster", curve, false, 401, Rect{3, 5, 150, 110}, true, {{0, 0}, {1, 1}, {0, 0}}},
        {"figures off the raster and back", curve, false, 30, whole, false, {{-200, -50}, {0, 0}, {300, 0}, {20, 20}}},
        {"repeated point, width 2", {{50, 50}, {50, 50}, {50, 50}}, false, 2, whole, false, {{0, 0}, {3, 0}, {6, 0}}},
        {"two points, wide", {{5, 5}, {60, 90}}, false, 25, whole, true, {{0, 0}, {30, 0}}},
        {"near the int32 limits", {{INT32_MAX - 10, 5}, {INT32_MIN + 10, 100}, {20, 60}}, false, 9, whole, false,
         {{0, 0}}},
    };
    for (const WideCase& c : cases) {
        Canvas canvas(160, 120);
        Raster& r = canvas.raster;
        r.intersect_clip_rect(c.clip);
        r.select_pen(Pen::Solid(c.width, Colour::Index(77)));
        if (c.invert) r.set_rop2(Rop2::Not);
        for (const Point& off : c.offsets) {
            std::vector<Point> placed;
            // The sum is made in 64 bits. The result must still fit an int32, which holds for the
            // figure near the limits because its only offset is 0,0.
            for (const Point& p : c.figure)
                placed.push_back({static_cast<int32_t>(static_cast<int64_t>(p.x) + off.x),
                                  static_cast<int32_t>(static_cast<int64_t>(p.y) + off.y)});
            // A closed figure goes through polygon with a null brush, so the pen's outline is
            // drawn and nothing is filled; the reference covers the outline only.
            if (c.closed) {
                r.select_brush(Brush::Null());
                r.polygon(placed.data(), static_cast<int>(placed.size()));
            } else {
                r.polyline(placed.data(), static_cast<int>(placed.size()));
            }
            // The clip and the pen's entry are read back from the raster, so the expectation
            // follows the state the drawing call really used.
            canvas.expect_spans(ReferenceWideStroke(placed, c.closed, c.width, ClipOf(r)), ClipOf(r),
                                r.pen().colour.entry, c.invert);
        }
        EXPECT_EQ(canvas.differences(), 0) << c.name;
    }
}

// Random figures in random tiles, as the tiled modules draw them (mirrored tiles in turns).
TEST(RasterAgainstReference, RandomWideFiguresInTilesMatchTheCapsuleUnion) {
    // The fixed seed gives the same sequence of random numbers on every run, so a differing round
    // can be reproduced. The count covers whole rounds, not pixels.
    std::mt19937 rng(22);
    int differing = 0;
    for (int round = 0; round < 300; ++round) {
        Canvas canvas(200, 150);
        Raster& r = canvas.raster;
        const int32_t width = 2 + static_cast<int32_t>(rng() % 90);
        r.select_pen(Pen::Solid(width, Colour::Index(static_cast<int32_t>(rng() % 236))));
        const int n = 2 + static_cast<int>(rng() % 12);
        std::vector<Point> a, b;  // a figure and its mirror image
        for (int i = 0; i < n; ++i) {
            const int32_t x = static_cast<int32_t>(rng() % 50), y = static_cast<int32_t>(rng() % 40);
            a.push_back({x, y});
            // Mirrored about the shared edge of two tiles: x = 10 in the first tile becomes 40 in
            // the next, which is 90 on the canvas, as far right of 50 as 10 is left of it. The
            // points keep their order and number, so n serves both figures.
            b.push_back({50 - x, y});
        }
        const bool clip_tiles = rng() % 2 == 0;
        for (int32_t ty = 0; ty < 3; ++ty)
            for (int32_t tx = 0; tx < 4; ++tx) {
                const std::vector<Point>& f = tx % 2 ? b : a;
                std::vector<Point> placed;
                for (const Point& p : f) placed.push_back({p.x + tx * 50, p.y + ty * 40});
                // intersect_clip_rect can only narrow the clip. Without the reset, the second
                // tile's clip would be cut by the first one's and nothing more would be drawn.
                r.reset_clip();
                if (clip_tiles) r.intersect_clip_rect(Rect{tx * 50, ty * 40, tx * 50 + 50, ty * 40 + 40});
                r.polyline(placed.data(), n);
                canvas.expect_spans(ReferenceWideStroke(placed, false, width, ClipOf(r)), ClipOf(r), r.pen().colour.entry,
                                    false);
            }
        differing += canvas.differences() != 0;
    }
    EXPECT_EQ(differing, 0);
}

// Wide polylines worked out row by row (the disc table, the bounds) against every row of every
// segment worked out on its own, as random and hostile figures of each kind.
enum class FigureKind { kCurve, kScattered, kTinyAndLong, kFractional, kNearTheTableLimit, kHuge, kLongSegments };

struct WideRowsCase {
    const char* name;
    FigureKind kind;
    // Half the pen's width. Values such as 3.3 and 17.77 belong to no whole pen width; they reach
    // the row functions because these tests call them directly.
    std::vector<double> radii;
};

// Makes 1 to 60 steps of the given kind. Some kinds add two or three points a step, so the
// figure's size must be read from the result. Many points fall outside the clips on purpose of the
// ranges: a kind's x from -30 to 229 overhangs a clip of 0 to 200 on both sides.
std::vector<PointF> MakeFigure(FigureKind kind, std::mt19937& rng) {
    auto below = [&](int n) { return static_cast<double>(static_cast<int>(rng() % static_cast<uint32_t>(n))); };
    std::vector<PointF> f;
    const int n = 1 + static_cast<int>(rng() % 60);
    switch (kind) {
        case FigureKind::kCurve: {  // steps of a pixel or three, some of none, as flattened curves come
            PointF p{below(200) - 20, below(150) - 20};
            for (int i = 0; i < 3 * n; ++i) {
                f.push_back(p);
                p = {p.x + below(7) - 3, p.y + below(7) - 3};
            }
            break;
        }
        case FigureKind::kScattered:
            for (int i = 0; i < n; ++i) f.push_back({below(260) - 30, below(210) - 30});
            break;
        case FigureKind::kTinyAndLong:
            for (int i = 0; i < n; ++i) {
                const PointF p{below(260) - 30, below(210) - 30};
                f.push_back(p);
                f.push_back({p.x + below(3) - 1, p.y + below(3) - 1});
            }
            break;
        case FigureKind::kFractional:  // mostly whole, some not: the whole figure goes the plain way
            for (int i = 0; i < n; ++i)
                f.push_back({below(200) + (rng() % 4 == 0 ? below(1000) / 1000.0 : 0.0), below(150) + (rng() % 5 == 0 ? 0.5 : 0.0)});
            break;
        case FigureKind::kNearTheTableLimit: {  // on both sides of the largest coordinate tabled
            const double limit = wide_stroke::kLargestTabledCoordinate;
            for (int i = 0; i < n; ++i) {
                // One x in three is moved up by 1, so the positive side can reach limit + 1, just
                // over the limit, while the negative side stays within it.
                const double x = rng() % 2 ? limit - below(4) : -limit + below(4);
                f.push_back({rng() % 3 == 0 ? x + 1 : x, below(150)});
                f.push_back({below(200), rng() % 2 ? limit - below(3) : below(150)});
            }
            break;
        }
        case FigureKind::kHuge:
            for (int i = 0; i < n; ++i)
                f.push_back({rng() % 2 ? below(200) : (rng() % 2 ? 2147483000.0 : -2147483000.0) + below(600), below(150)});
            break;
        case FigureKind::kLongSegments:  // longer than any bounded segment, with short ones between
            for (int i = 0; i < n; ++i) {
                f.push_back({below(200), below(150)});
                f.push_back({below(200) + (rng() % 2 ? 6000 : -6000), below(150) + (rng() % 2 ? 5000 : 0)});
            }
            break;
    }
    return f;
}

// The row functions hand over each run through this call. It keeps a reference, so the vector must
// outlive the sink.
struct SpanSink {
    std::vector<Span>& out;
    void operator()(int32_t y, int32_t x0, int32_t x1) { out.push_back({y, x0, x1}); }
};

TEST(RasterAgainstReference, WidePolylinesRowByRowMatchEverySegmentWorkedOut) {
    const std::vector<double> radii = {0.5, 1, 1.5, 2.5, 3.3, 7, 12.5, 17.77, 30, 59.5, 60, 64, 100, 150.5};
    const WideRowsCase cases[] = {
        {"curves of short steps", FigureKind::kCurve, radii},
        {"scattered points", FigureKind::kScattered, radii},
        {"tiny segments between long ones", FigureKind::kTinyAndLong, radii},
        {"fractional points", FigureKind::kFractional, {0.5, 2.5, 12.5, 60, 100}},
        {"points about the tabled limit", FigureKind::kNearTheTableLimit, {1, 7.5, 64, 100}},
        {"points near the int32 limits", FigureKind::kHuge, {1.5, 20, 100}},
        {"segments longer than a bound holds", FigureKind::kLongSegments, {3, 60, 100}},
    };
    // In turn the full area, a part of it, a single column, a clip reaching beyond 0 on the left
    // and top, and an empty one for which no spans may come out. The clip goes by k % 5 and
    // closing by k % 3, so the 40 figures of a radius meet all fifteen pairings.
    const Rect clips[] = {{0, 0, 200, 150}, {37, 11, 121, 96}, {60, 0, 61, 150}, {-40, -40, 260, 210}, {50, 50, 50, 90}};
    std::mt19937 rng(31);
    for (const WideRowsCase& c : cases) {
        int differing = 0, rounds = 0;
        for (double r : c.radii)
            for (int k = 0; k < 40; ++k, ++rounds) {
                const std::vector<PointF> f = MakeFigure(c.kind, rng);
                const int n = static_cast<int>(f.size());
                const bool closed = k % 3 == 0;
                const Rect& clip = clips[k % 5];
                std::vector<Span> want, got, bounded;
                SpanSink want_sink{want}, got_sink{got}, bounded_sink{bounded};
                // The yardstick here is the header's own segment-by-segment routine, not
                // ReferenceCapsule above. The two faster routes must agree with it after merging.
                wide_stroke::EachCapsuleRows(f.data(), n, closed, r, clip, want_sink);
                wide_stroke::WideStrokeRows(f.data(), n, closed, r, clip, got_sink);
                // The bounds whatever their pay (the raster takes them for wide pens only).
                const bool tabled = wide_stroke::TabledFigure(f.data(), n, r);
                // BoundedRows is tried only on a figure that can be tabled, and it may decline
                // one. The bounded spans are compared only when it took the figure.
                const bool took = tabled && wide_stroke::BoundedRows(f.data(), n, closed, r, clip, bounded_sink, true);
                // The routes may hand over rows in a different order or in overlapping pieces.
                // Merging brings them to one form, so they can be compared span by span.
                MergeSpans(want);
                MergeSpans(got);
                MergeSpans(bounded);
                // The sizes are compared first because the loop goes by the size of want and would
                // otherwise read past the end of a shorter list.
                bool same = got.size() == want.size() && (!took || bounded.size() == want.size());
                for (size_t i = 0; same && i < want.size(); ++i) {
                    same = got[i].y == want[i].y && got[i].x0 == want[i].x0 && got[i].x1 == want[i].x1;
                    if (took) same = same && bounded[i].y == want[i].y && bounded[i].x0 == want[i].x0 && bounded[i].x1 == want[i].x1;
                }
                differing += !same;
            }
        EXPECT_EQ(differing, 0) << c.name << " (" << rounds << " figures)";
    }
}

// The bound of a segment's row holds the run worked out for it, for the segments the bounds take at
// their hardest: the largest coordinates, radii and lengths, and slopes of one pixel in thousands.
TEST(RasterAgainstReference, EverySegmentRunLiesWithinItsBound) {
    std::mt19937 rng(53);
    const double limit = wide_stroke::kLargestTabledCoordinate;
    const int32_t longest = static_cast<int32_t>(wide_stroke::kLongestBoundedSegment);
    const std::vector<double> radii = {0.5, 1, 2.5, 7.5, 63.5, 100, 1000.5, 4095.5, 4096};
    int outside = 0, rows = 0;
    for (double r : radii) {
        const wide_stroke::DiscRows& discs = wide_stroke::DiscRowsFor(r);
        for (int k = 0; k < 300; ++k) {
            // One x in three starts at a limit, the rest near 0, each with a shift of -32 to 31.
            // The clamp below brings back what the shift carries past the limit.
            const double ax = (rng() % 2 ? limit : -limit) * (rng() % 3 == 0 ? 1.0 : 0.0) + static_cast<double>(rng() % 64) - 32;
            const double ay = (rng() % 2 ? limit - 4200 : 0) + static_cast<double>(rng() % 64) - 32;
            // Long and nearly flat, long and nearly upright, or short.
            const int32_t along = static_cast<int32_t>(rng() % 3 == 0 ? rng() % 8 : longest - 8 + rng() % 6);
            // At most two pixels sideways. The long segments run 3 to 8 short of the longest
            // length, so this does not carry them over it.
            const int32_t across = static_cast<int32_t>(rng() % 3);
            const bool upright = rng() % 2 == 0;
            const double sx = rng() % 2 ? 1 : -1, sy = rng() % 2 ? 1 : -1;
            const PointF a{std::clamp(ax, -limit, limit), ay};
            // An end that would pass the limit in x is pulled back to it, so a level segment
            // starting there may shrink to a point.
            const PointF b{std::clamp(a.x + sx * (upright ? across : along), -limit, limit), a.y + sy * (upright ? along : across)};
            // The margin of 3 or 4 still holds after the casts drop their fractions, so the bounds
            // contain the whole capsule. A tighter clip would cut the run and could hide an end
            // lying outside its bound.
            const Rect bounds{static_cast<int32_t>(std::min(a.x, b.x) - r - 3), static_cast<int32_t>(std::min(a.y, b.y) - r - 3),
                              static_cast<int32_t>(std::max(a.x, b.x) + r + 4), static_cast<int32_t>(std::max(a.y, b.y) + r + 4)};
            double first, last;
            wide_stroke::CapsuleRowRange(a, b, r, bounds, first, last);
            const wide_stroke::TabledCapsule c{wide_stroke::CapsuleOf(a, b, r), static_cast<int32_t>(a.y), static_cast<int32_t>(b.y)};
            const wide_stroke::CapsuleReach reach{static_cast<int32_t>(first), static_cast<int32_t>(last),
                                                  static_cast<int32_t>(std::min(a.x, b.x)), static_cast<int32_t>(std::max(a.x, b.x)),
                                                  static_cast<int32_t>(std::min(a.y, b.y)), static_cast<int32_t>(std::max(a.y, b.y))};
            // Every row near the ends and the sides' turns, a sample of the rest.
            for (int32_t y = reach.first; y <= reach.last; y += (y - reach.first < 40 || reach.last - y < 40) ? 1 : 1 + static_cast<int32_t>(rng() % 97)) {
                int32_t lo, hi, x0, x1;
                size_t left, right;
                // The bound is asked for a single segment, so lo and hi must hold that segment's
                // run alone. The left and right results are not checked.
                wide_stroke::BoundRow(&reach, 1, y, discs, bounds, &lo, &hi, &left, &right);
                ++rows;
                // A row without a run has nothing to check. Only containment counts: a bound wider
                // than its run passes, a run sticking out by one pixel does not.
                if (wide_stroke::TabledRowRun(c, discs, y, bounds, x0, x1)) outside += x0 < lo || x1 > hi;
            }
        }
    }
    EXPECT_EQ(outside, 0) << rows << " rows";
}

// Wide pens on figures of many short steps take the bounds: inverted, each pixel flips once.
TEST(RasterAgainstReference, WideCurvesOfShortStepsInvertEachPixelOnce) {
    std::mt19937 rng(41);
    int differing = 0;
    for (int round = 0; round < 60; ++round) {
        Canvas canvas(220, 160);
        Raster& r = canvas.raster;
        if (round % 2) r.intersect_clip_rect(Rect{30, 20, 190, 140});
        // Inversion makes double work visible: a pixel visited twice returns to its old value and
        // differs from the expectation, where a solid pen would show nothing.
        r.set_rop2(Rop2::Not);
        const int32_t width = 128 + static_cast<int32_t>(rng() % 200);
        r.select_pen(Pen::Solid(width, Colour::Index(5)));
        std::vector<Point> pts;
        Point p{static_cast<int32_t>(rng() % 120) + 50, static_cast<int32_t>(rng() % 80) + 40};
        // Steps of at most two pixels under a pen at least 128 wide make neighbouring capsules
        // overlap almost wholly, so nearly every pixel belongs to many segments.
        for (int i = 0; i < 30 + round; ++i) {
            pts.push_back(p);
            p = {p.x + static_cast<int32_t>(rng() % 5) - 2, p.y + static_cast<int32_t>(rng() % 5) - 2};
        }
        const bool closed = round % 3 == 0;
        if (closed) {
            r.select_brush(Brush::Null());
            r.polygon(pts.data(), static_cast<int>(pts.size()));
        } else {
            r.polyline(pts.data(), static_cast<int>(pts.size()));
        }
        // The entry of 0 is not used, because inversion works from the pixel's own value.
        canvas.expect_spans(ReferenceWideStroke(pts, closed, width, ClipOf(r)), ClipOf(r), 0, true);
        differing += canvas.differences() != 0;
    }
    EXPECT_EQ(differing, 0);
}

TEST(RasterAgainstReference, ThinLinesInsideAndAcrossTheClipFollowTheLineWalk) {
    std::mt19937 rng(5);
    // The whole canvas, a part of it, and a single pixel, which a line must hit or miss exactly.
    const Rect clips[] = {{0, 0, 64, 48}, {10, 7, 50, 40}, {20, 20, 21, 21}};
    int differing = 0;
    for (int round = 0; round < 2000; ++round) {
        const Rect clip = clips[round % 3];
        Canvas canvas(64, 48);
        Raster& r = canvas.raster;
        r.intersect_clip_rect(clip);
        const bool invert = round % 5 == 0;
        if (invert) r.set_rop2(Rop2::Not);
        r.select_pen(Pen::Solid(1, Colour::Index(9)));
        // Ends mostly inside, sometimes outside, sometimes far outside.
        auto coordinate = [&](int32_t side) {
            const uint32_t k = rng() % 10;
            if (k == 0) return static_cast<int32_t>(rng() % 200001) - 100000;  // the walk below visits every step
            if (k == 1) return static_cast<int32_t>(rng() % (4 * side)) - 2 * side;
            return static_cast<int32_t>(rng() % side);
        };
        // Each end's x and y are drawn separately, so one may lie far off while the other is
        // inside, giving steep, flat and clipped lines.
        const int32_t x1 = coordinate(64), y1 = coordinate(48), x2 = coordinate(64), y2 = coordinate(48);
        r.move_to(x1, y1);
        r.line_to(x2, y2);
        std::vector<Span> spans;
        // The unclipped walk from the line's true start is the reference. A line clipped by moving
        // its start must still take its steps at the same places, or pixels inside the clip would
        // shift.
        Raster::LineDda(x1, y1, x2, y2, [&](int32_t x, int32_t y) {
            if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) spans.push_back({y, x, x + 1});
        });
        canvas.expect_spans(spans, clip, r.pen().colour.entry, invert);
        differing += canvas.differences() != 0;
    }
    EXPECT_EQ(differing, 0);
}

TEST(RasterAgainstReference, PolygonFillsMatchTheAlternateRulePixelByPixel) {
    std::mt19937 rng(7);
    int differing = 0;
    for (int round = 0; round < 600; ++round) {
        Canvas canvas(48, 40);
        Raster& r = canvas.raster;
        const Rect clip = round % 2 ? Rect{0, 0, 48, 40} : Rect{5, 3, 40, 33};
        r.intersect_clip_rect(clip);
        const bool invert = round % 7 == 0;
        if (invert) r.set_rop2(Rop2::Not);
        // Without a pen only the filled area is drawn, so edge pixels are judged by the fill rule
        // alone.
        r.select_pen(Pen::Null());
        r.select_brush(Brush::Solid(Colour::Index(42)));
        const int n = 3 + static_cast<int>(rng() % 7);
        std::vector<Point> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back({static_cast<int32_t>(rng() % 60) - 6, static_cast<int32_t>(rng() % 52) - 6});
        r.polygon(pts.data(), n);
        std::vector<Span> spans;
        // Every canvas pixel is tested, also those outside the clip, which expect_spans drops.
        // Each span is one pixel wide and none repeats, so inversion flips each pixel once.
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 48; ++x)
                if (ReferenceInside(pts, x, y)) spans.push_back({y, x, x + 1});
        canvas.expect_spans(spans, clip, r.brush().colour.entry, invert);
        differing += canvas.differences() != 0;
    }
    EXPECT_EQ(differing, 0);
}

// Figures whose rows each cross two edges take a walk along both sides; the rest the edge list.
// Both must fill what the alternate rule fills and outline with the thin pen as lines do.
struct PolygonCase {
    const char* name;
    std::vector<Point> pts;
};

TEST(RasterAgainstReference, ShapesThatGoUpOnceAndDownOnceFillAndOutlineAsTheRuleSays) {
    // Some of these fill little or nothing. The twisted quad's sides meet on row 20, where both
    // crossings round up to 23 and the row stays empty; the spike's two long edges cancel each
    // other on every row; the figure on one row has only level edges.
    const PolygonCase fixed[] = {
        {"square", {{5, 5}, {30, 5}, {30, 30}, {5, 30}}},
        {"diamond turned the other way", {{20, 2}, {2, 20}, {20, 38}, {38, 20}}},
        {"flat bottom wrapping past the last point", {{10, 30}, {25, 4}, {40, 30}, {30, 30}, {20, 30}}},
        {"flat top and flat bottom", {{3, 3}, {9, 3}, {15, 3}, {44, 20}, {15, 36}, {3, 36}}},
        {"sides crossing (a twisted quad, still one rise and one fall)", {{5, 5}, {40, 5}, {5, 35}, {40, 35}}},
        {"repeated points", {{10, 10}, {10, 10}, {30, 12}, {30, 12}, {20, 34}}},
        {"thin sliver", {{0, 0}, {47, 39}, {46, 39}}},
        {"all on one row", {{3, 9}, {20, 9}, {40, 9}}},
        {"spike down and back", {{24, 2}, {25, 38}, {24, 2}, {26, 2}}},
        {"far off the raster", {{-9000, -7000}, {9000, -6000}, {8000, 9000}, {-5000, 8000}}},
        {"beyond the integer walk's reach", {{-(1 << 25), 10}, {20, -(1 << 25)}, {1 << 25, 20}, {20, 1 << 25}}},
        {"near the int32 limits", {{INT32_MIN, 5}, {INT32_MAX, 6}, {30, 35}}},
    };
    std::vector<PolygonCase> cases(std::begin(fixed), std::end(fixed));
    std::mt19937 rng(11);
    for (int k = 0; k < 400; ++k) {  // turned regular shapes, as the shape pens stamp them
        const int n = 3 + static_cast<int>(rng() % 8);
        // The phase covers just under a full turn, 999 / 159 = 6.283. The casts below drop
        // fractions towards the centre, so small shapes get repeated points, and a size of 1
        // mostly collapses onto its centre.
        const double size = 1 + rng() % 40, phase = (rng() % 1000) / 159.0;
        const int32_t cx = static_cast<int32_t>(rng() % 60) - 6, cy = static_cast<int32_t>(rng() % 52) - 6;
        PolygonCase c{"turned regular shape", {}};
        for (int i = 0; i < n; ++i) {
            const double a = i * 6.2831855 / n + phase;
            c.pts.push_back({cx + static_cast<int32_t>(std::sin(a) * size), cy + static_cast<int32_t>(std::cos(a) * size)});
        }
        cases.push_back(c);
    }
    const Rect clips[] = {{0, 0, 48, 40}, {5, 3, 40, 33}, {20, 0, 21, 40}};
    int round = 0;
    for (const PolygonCase& c : cases) {
        // The outline is checked by walking every step of its lines: only where they are short.
        const bool walkable = std::all_of(c.pts.begin(), c.pts.end(),
                                          [](Point p) { return std::abs(p.x) < 10000 && std::abs(p.y) < 10000; });
        // Mode 0 fills, 1 inverts and 2 also outlines. The clip goes by round, which runs on
        // across cases, so a case with two modes shifts the pairing. The two unwalkable shapes do
        // so: after them plain fills use the second clip, inverted ones the single column, and
        // outlined ones the whole canvas.
        for (int mode = 0; mode < (walkable ? 3 : 2); ++mode, ++round) {
            Canvas canvas(48, 40);
            Raster& r = canvas.raster;
            const Rect clip = clips[round % 3];
            r.intersect_clip_rect(clip);
            const bool invert = mode == 1, outlined = mode == 2;
            if (invert) r.set_rop2(Rop2::Not);
            r.select_pen(outlined ? Pen::Solid(1, Colour::Index(3)) : Pen::Null());
            r.select_brush(Brush::Solid(Colour::Index(42)));
            const int n = static_cast<int>(c.pts.size());
            r.polygon(c.pts.data(), n);
            std::vector<Span> spans;
            for (int32_t y = 0; y < 40; ++y)
                for (int32_t x = 0; x < 48; ++x)
                    if (ReferenceInside(c.pts, x, y)) spans.push_back({y, x, x + 1});
            canvas.expect_spans(spans, clip, r.brush().colour.entry, invert);
            // The outline goes on after the fill, as its pixels replace filled ones along the
            // edges. The index wraps so that the last point joins the first.
            for (int i = 0; outlined && i < n; ++i) {
                std::vector<Span> line;
                const Point a = c.pts[i], b = c.pts[(i + 1) % n];
                Raster::LineDda(a.x, a.y, b.x, b.y, [&](int32_t x, int32_t y) { line.push_back({y, x, x + 1}); });
                // Corners belong to two lines and are written twice. That is harmless here because
                // the outlined mode does not invert.
                canvas.expect_spans(line, clip, r.pen().colour.entry, false);
            }
            EXPECT_EQ(canvas.differences(), 0) << c.name << " mode " << mode;
        }
    }
}

}  // namespace
