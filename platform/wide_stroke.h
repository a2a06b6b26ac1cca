// Rows of wide pens: the sample points within r of a polyline, as runs row by row. Internal to the
// raster and its tests, which hold the quicker ways (WideStrokeRows) against working out every row
// of every segment (EachCapsuleRows).
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/raster.h"

namespace mandra::wide_stroke {

// Wide pens and ellipse rows sample a hair below and right of the pixel position, so that a figure
// edge running exactly through pixel positions includes one side only.
constexpr double kSampleBias = 1.0 / 64.0;

// std::ceil and std::floor, exact, without the library's slow path on processors before SSE 4.1.
inline double CeilOf(double v) {
    if (!(std::fabs(v) < 4.0e15)) return std::ceil(v);
    const double t = static_cast<double>(static_cast<int64_t>(v));
    return t < v ? t + 1.0 : t;
}

inline double FloorOf(double v) {
    if (!(std::fabs(v) < 4.0e15)) return std::floor(v);
    const double t = static_cast<double>(static_cast<int64_t>(v));
    return t > v ? t - 1.0 : t;
}

// Row y's run [ceil(a - bias), floor(b - bias)], limited to the columns of bounds, to sink(y, x0, x1).
template <class Sink>
__attribute__((always_inline)) inline void BiasedInterval(int32_t y, double a, double b, const Rect& bounds, Sink& sink) {
    double lo = CeilOf(a - kSampleBias);
    double hi = FloorOf(b - kSampleBias) + 1.0;
    lo = std::max(lo, static_cast<double>(bounds.left));
    hi = std::min(hi, static_cast<double>(bounds.right));
    if (lo < hi) sink(y, static_cast<int32_t>(lo), static_cast<int32_t>(hi));
}

// The round-ended segment (a, b) of radius r: every point within r of the segment.
struct Capsule {
    PointF a, b;
    double r, r2, len, ux, uy, inv_ux, inv_uy;
    bool along_x, across_x;
};

inline Capsule CapsuleOf(PointF a, PointF b, double r) {
    Capsule c;
    c.a = a;
    c.b = b;
    c.r = r;
    c.r2 = r * r;
    const double dx = b.x - a.x, dy = b.y - a.y;
    c.len = std::sqrt(dx * dx + dy * dy);
    c.ux = c.len > 0 ? dx / c.len : 0;
    c.uy = c.len > 0 ? dy / c.len : 0;
    constexpr double kTiny = 1e-12;
    c.along_x = std::fabs(c.ux) >= kTiny;
    c.across_x = std::fabs(c.uy) >= kTiny;
    c.inv_ux = c.along_x ? 1.0 / c.ux : 0;
    c.inv_uy = c.across_x ? 1.0 / c.uy : 0;
    return c;
}

// Half the chord of a disc of radius r (r2 = r * r) on a row e from its centre; negative when the
// row misses the disc.
inline double DiscHalfWidth(double e, double r, double r2) { return std::fabs(e) <= r ? std::sqrt(r2 - e * e) : -1.0; }

// The x extent [lo, hi] of the capsule on the row sampled at py, given the chords' half-widths of
// its end discs there (negative: the row misses that disc); false when the row misses the capsule.
__attribute__((always_inline)) inline bool CapsuleRowExtent(const Capsule& c, double py, double half_a, double half_b, double& lo_out,
                             double& hi_out) {
    double lo = 1e300, hi = -1e300;
    if (half_a >= 0) {
        lo = c.a.x - half_a;
        hi = c.a.x + half_a;
    }
    if (half_b >= 0) {
        lo = std::min(lo, c.b.x - half_b);
        hi = std::max(hi, c.b.x + half_b);
    }
    if (c.len > 0) {
        // The band between the end caps: 0 <= (p - a) . u <= len and |(p - a) . n| <= r, n = (-uy, ux).
        // For a row each is an interval of x (or all x, or none, when its x factor vanishes).
        const double ea = py - c.a.y;
        double s = -1e300, t = 1e300;
        const double along = ea * c.uy;  // (x - a.x) * ux + along in [0, len]
        if (c.along_x) {
            const double p = -along * c.inv_ux, q = (c.len - along) * c.inv_ux;
            s = std::max(s, c.a.x + std::min(p, q));
            t = std::min(t, c.a.x + std::max(p, q));
        } else if (along < 0 || along > c.len) {
            s = 1e300;
        }
        const double across = ea * c.ux;  // -(x - a.x) * uy + across in [-r, r]
        if (c.across_x) {
            const double p = (across - c.r) * c.inv_uy, q = (across + c.r) * c.inv_uy;
            s = std::max(s, c.a.x + std::min(p, q));
            t = std::min(t, c.a.x + std::max(p, q));
        } else if (across < -c.r || across > c.r) {
            s = 1e300;
        }
        if (s <= t) {
            lo = std::min(lo, s);
            hi = std::max(hi, t);
        }
    }
    lo_out = lo;
    hi_out = hi;
    return lo <= hi;
}

// The rows [first, last] of bounds the capsule about a and b can reach; first > last when none.
inline void CapsuleRowRange(PointF a, PointF b, double r, const Rect& bounds, double& first, double& last) {
    const double ymin = std::min(a.y, b.y) - r, ymax = std::max(a.y, b.y) + r;
    first = std::max(std::ceil(ymin - kSampleBias), static_cast<double>(bounds.top));
    last = std::min(std::floor(ymax - kSampleBias), static_cast<double>(bounds.bottom) - 1.0);
}

// Rows of the round-ended segment (a, b) of radius r: every sample point within r of the segment.
// One run per row (the figure is convex), rows in order.
template <class Sink>
void CapsuleRows(PointF a, PointF b, double r, const Rect& bounds, Sink& sink) {
    double first, last;
    CapsuleRowRange(a, b, r, bounds, first, last);
    if (first > last) return;
    const Capsule c = CapsuleOf(a, b, r);
    for (double yr = first; yr <= last; yr += 1.0) {
        const double py = yr + kSampleBias;
        double lo, hi;
        if (CapsuleRowExtent(c, py, DiscHalfWidth(py - a.y, r, c.r2), DiscHalfWidth(py - b.y, r, c.r2), lo, hi))
            BiasedInterval(static_cast<int32_t>(yr), lo, hi, bounds, sink);
    }
}

// The union of runs sent row by row (wide strokes made of many round segments). Each row keeps a
// few merged runs; a row that needs more sends the rest through the general merge.
class RowUnion {
public:
    // The storage is kept per thread from one stroke to the next.
    RowUnion(int32_t top, int32_t bottom)
        : top_(top), rows_(bottom > top ? bottom - top : 0), runs_(scratch().runs), counts_(scratch().counts),
          overflow_(scratch().overflow) {
        if (runs_.size() < static_cast<size_t>(rows_) * kSlots) runs_.resize(static_cast<size_t>(rows_) * kSlots);
        counts_.assign(static_cast<size_t>(rows_), 0);
        overflow_.clear();
    }
    RowUnion(const RowUnion&) = delete;
    RowUnion& operator=(const RowUnion&) = delete;

    void operator()(int32_t y, int32_t x0, int32_t x1) {
        int64_t row = static_cast<int64_t>(y) - top_;
        if (row < 0 || row >= rows_) return;
        Run* runs = &runs_[static_cast<size_t>(row) * kSlots];
        uint8_t& n = counts_[static_cast<size_t>(row)];
        for (int i = 0; i < n;) {
            if (x0 <= runs[i].x1 && x1 >= runs[i].x0) {
                x0 = std::min(x0, runs[i].x0);
                x1 = std::max(x1, runs[i].x1);
                runs[i] = runs[--n];
                i = 0;  // the grown run may now reach others
            } else {
                ++i;
            }
        }
        if (n < kSlots)
            runs[n++] = {x0, x1};
        else
            overflow_.push_back({y, x0, x1});
    }

    template <class Paint>
    __attribute__((always_inline)) void emit(Paint& paint) {
        if (!overflow_.empty()) {
            for (int32_t row = 0; row < rows_; ++row)
                for (int i = 0; i < counts_[row]; ++i) {
                    const Run& r = runs_[static_cast<size_t>(row) * kSlots + i];
                    overflow_.push_back({top_ + row, r.x0, r.x1});
                }
            MergeSpans(overflow_);
            for (const Span& sp : overflow_) paint(sp.y, sp.x0, sp.x1);
            return;
        }
        for (int32_t row = 0; row < rows_; ++row) {
            Run* runs = &runs_[static_cast<size_t>(row) * kSlots];
            int n = counts_[row];
            for (int i = 1; i < n; ++i)
                for (int j = i; j > 0 && runs[j].x0 < runs[j - 1].x0; --j) std::swap(runs[j], runs[j - 1]);
            for (int i = 0; i < n; ++i) paint(top_ + row, runs[i].x0, runs[i].x1);
        }
    }

private:
    static constexpr int kSlots = 4;
    struct Run {
        int32_t x0, x1;
    };
    struct Scratch {
        std::vector<Run> runs;
        std::vector<uint8_t> counts;
        std::vector<Span> overflow;
    };
    static Scratch& scratch() {
        thread_local Scratch s;
        return s;
    }
    int32_t top_;
    int32_t rows_;
    std::vector<Run>& runs_;
    std::vector<uint8_t>& counts_;
    std::vector<Span>& overflow_;
};

// The union of the round segments of a wide polyline, every row of every segment worked out.
template <class Paint>
void EachCapsuleRows(const PointF* pts, int count, bool closed, double r, const Rect& bounds, Paint& paint) {
    double ymin = pts[0].y, ymax = pts[0].y;
    for (int i = 1; i < count; ++i) {
        ymin = std::min(ymin, pts[i].y);
        ymax = std::max(ymax, pts[i].y);
    }
    int32_t top = static_cast<int32_t>(std::max(std::floor(ymin - r - 1), static_cast<double>(bounds.top)));
    int32_t bottom = static_cast<int32_t>(std::min(std::ceil(ymax + r + 1), static_cast<double>(bounds.bottom)));
    if (top >= bottom) return;
    RowUnion rows(top, bottom);
    for (int i = 0; i + 1 < count; ++i) CapsuleRows(pts[i], pts[i + 1], r, bounds, rows);
    if (closed && count > 2) CapsuleRows(pts[count - 1], pts[0], r, bounds, rows);
    rows.emit(paint);
}

// Figures of whole-number points within these limits have every sample row at an exact offset
// k + kSampleBias from each of their points, so the chords of the end discs on a row come from one
// table per radius: bit for bit the values a segment's own rows work out.
constexpr double kLargestTabledCoordinate = 1 << 20;
constexpr double kLargestTabledRadius = 4096;
// Narrower pens have too few rows per segment for the table to pay.
constexpr double kSmallestTabledRadius = 8;
// The run a segment works out on a row lies within its exact extent widened by far less than this,
// for figures within the limits above and segments up to kLongestBoundedSegment (the rounding of a
// disc's top chord at the largest radius comes to some 1e-4 pixels, the band's to less): bounds of
// the pixels a segment can cover are widened by it.
constexpr double kBoundMargin = 1.0 / 128;
constexpr double kLongestBoundedSegment = 4096;

// The chords of a disc of radius r on the rows at whole offsets k from its centre, and how far left
// and right of a segment's columns its pixels can reach on a row whose nearer end is k away.
struct DiscRows {
    double r = -1;
    int32_t reach = 0;                 // k in [-reach, reach]
    std::vector<double> half;          // DiscHalfWidth(k + kSampleBias)
    std::vector<int32_t> left, right;  // floor(half + bias + margin), floor(half - bias + margin)

    void build(double radius) {
        r = radius;
        reach = static_cast<int32_t>(std::ceil(radius)) + 2;
        const double r2 = radius * radius;
        const size_t n = static_cast<size_t>(2 * reach + 1);
        half.resize(n);
        left.resize(n);
        right.resize(n);
        for (int32_t k = -reach; k <= reach; ++k) {
            const size_t i = static_cast<size_t>(k + reach);
            half[i] = DiscHalfWidth(static_cast<double>(k) + kSampleBias, radius, r2);
            // A row the disc misses keeps the full radius: only rows a segment reaches are asked.
            const double h = half[i] >= 0 ? half[i] : radius;
            left[i] = static_cast<int32_t>(std::floor(h + kSampleBias + kBoundMargin));
            right[i] = static_cast<int32_t>(std::floor(h - kSampleBias + kBoundMargin));
        }
        // Offset 0 stands for the rows between a segment's ends as well: it holds the full radius.
        const size_t centre = static_cast<size_t>(reach);
        left[centre] = std::max(left[centre], static_cast<int32_t>(std::floor(radius + kSampleBias + kBoundMargin)));
        right[centre] = std::max(right[centre], static_cast<int32_t>(std::floor(radius - kSampleBias + kBoundMargin)));
    }
    double half_at(int64_t k) const { return k < -reach || k > reach ? -1.0 : half[static_cast<size_t>(k + reach)]; }
};

// The table for radius r, kept per thread (a pen draws many figures).
inline const DiscRows& DiscRowsFor(double r) {
    thread_local DiscRows discs;
    if (discs.r != r) discs.build(r);
    return discs;
}

inline bool TabledFigure(const PointF* pts, int count, double r) {
    if (!(r > 0 && r <= kLargestTabledRadius)) return false;
    for (int i = 0; i < count; ++i) {
        const PointF& p = pts[i];
        if (!(std::fabs(p.x) <= kLargestTabledCoordinate && std::fabs(p.y) <= kLargestTabledCoordinate)) return false;
        // Within the limit the conversion is exact for whole numbers (and quicker than std::floor).
        if (p.x != static_cast<double>(static_cast<int32_t>(p.x)) || p.y != static_cast<double>(static_cast<int32_t>(p.y)))
            return false;
    }
    return true;
}

// A segment of a tabled figure.
struct TabledCapsule {
    Capsule shape;
    int32_t ay, by;  // its ends' rows
};

// Row y's run [x0, x1) of segment c, as CapsuleRows works it out; false when there is none.
__attribute__((always_inline)) inline bool TabledRowRun(const TabledCapsule& c, const DiscRows& discs, int32_t y,
                                                        const Rect& bounds, int32_t& x0, int32_t& x1) {
    const double py = static_cast<double>(y) + kSampleBias;
    double lo, hi;
    if (!CapsuleRowExtent(c.shape, py, discs.half_at(static_cast<int64_t>(y) - c.ay),
                          discs.half_at(static_cast<int64_t>(y) - c.by), lo, hi))
        return false;
    bool found = false;
    auto keep = [&](int32_t, int32_t a, int32_t b) {
        x0 = a;
        x1 = b;
        found = true;
    };
    BiasedInterval(y, lo, hi, bounds, keep);
    return found;
}

// CapsuleRows for a segment of a tabled figure.
template <class Sink>
void TabledCapsuleRows(PointF a, PointF b, double r, const DiscRows& discs, const Rect& bounds, Sink& sink) {
    double first, last;
    CapsuleRowRange(a, b, r, bounds, first, last);
    if (first > last) return;
    const TabledCapsule c{CapsuleOf(a, b, r), static_cast<int32_t>(a.y), static_cast<int32_t>(b.y)};
    for (int32_t y = static_cast<int32_t>(first); y <= static_cast<int32_t>(last); ++y) {
        int32_t x0, x1;
        if (TabledRowRun(c, discs, y, bounds, x0, x1)) sink(y, x0, x1);
    }
}

// EachCapsuleRows for a tabled figure.
template <class Paint>
void TabledEachCapsuleRows(const PointF* pts, int count, bool closed, double r, const Rect& bounds, Paint& paint) {
    const DiscRows& discs = DiscRowsFor(r);
    double ymin = pts[0].y, ymax = pts[0].y;
    for (int i = 1; i < count; ++i) {
        ymin = std::min(ymin, pts[i].y);
        ymax = std::max(ymax, pts[i].y);
    }
    const int32_t top = static_cast<int32_t>(std::max(std::floor(ymin - r - 1), static_cast<double>(bounds.top)));
    const int32_t bottom = static_cast<int32_t>(std::min(std::ceil(ymax + r + 1), static_cast<double>(bounds.bottom)));
    if (top >= bottom) return;
    RowUnion rows(top, bottom);
    for (int i = 0; i + 1 < count; ++i) TabledCapsuleRows(pts[i], pts[i + 1], r, discs, bounds, rows);
    if (closed && count > 2) TabledCapsuleRows(pts[count - 1], pts[0], r, discs, bounds, rows);
    rows.emit(paint);
}

// Where a segment of a tabled figure reaches.
struct CapsuleReach {
    int32_t first, last;  // its rows within bounds
    int32_t xmin, xmax, ylo, yhi;
};

// Every pixel segment c can cover on row y lies in [lo, hi): on a row d from the nearer end (0
// between the ends) its points lie within sqrt(r^2 - d^2) across of its columns. Bounds for n
// segments into lo and hi (none: lo past hi); *left and *right are those reaching furthest left and
// right (n when none has a bound).
inline void BoundRow(const CapsuleReach* reach, size_t n, int32_t y, const DiscRows& discs, const Rect& bounds,
                     int32_t* lo, int32_t* hi, size_t* left, size_t* right) {
    const int32_t table_reach = discs.reach, left_edge = bounds.left, right_edge = bounds.right;
    const int32_t* const reach_left = discs.left.data() + table_reach;
    const int32_t* const reach_right = discs.right.data() + table_reach;
    int32_t leftmost = INT32_MAX, rightmost = INT32_MIN;
    size_t l = n, r = n;
    for (size_t i = 0; i < n; ++i) {
        const CapsuleReach& c = reach[i];
        // Above the ends the offset from the upper, below from the lower, between them 0; within
        // the table for every row c reaches.
        int32_t k = std::min(y - c.ylo, 0) + std::max(y - c.yhi, 0);
        k = std::clamp(k, -table_reach, table_reach);
        int32_t x0 = std::max(c.xmin - reach_left[k], left_edge);
        int32_t x1 = std::min(c.xmax + reach_right[k] + 1, right_edge);
        const bool none = x0 >= x1;
        x0 = none ? INT32_MAX : x0;
        x1 = none ? INT32_MIN : x1;
        lo[i] = x0;
        hi[i] = x1;
        l = x0 < leftmost ? i : l;
        leftmost = std::min(leftmost, x0);
        r = x1 > rightmost ? i : r;
        rightmost = std::max(rightmost, x1);
    }
    *left = l;
    *right = r;
}

// A row's runs, in order and apart.
struct RowRun32 {
    int32_t x0, x1;
};

// Adds [x0, x1) to runs, joining those it overlaps or touches.
inline void AddRun(std::vector<RowRun32>& runs, int32_t x0, int32_t x1) {
    size_t i = 0;
    while (i < runs.size() && runs[i].x1 < x0) ++i;
    size_t j = i;
    for (; j < runs.size() && runs[j].x0 <= x1; ++j) {
        x0 = std::min(x0, runs[j].x0);
        x1 = std::max(x1, runs[j].x1);
    }
    if (i == j) {
        runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i), RowRun32{x0, x1});
        return;
    }
    runs[i] = {x0, x1};
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i + 1), runs.begin() + static_cast<std::ptrdiff_t>(j));
}

// True when one of the runs holds all of [x0, x1).
inline bool RunsCover(const std::vector<RowRun32>& runs, int32_t x0, int32_t x1) {
    for (const RowRun32& run : runs)
        if (run.x1 >= x1) return run.x0 <= x0;
    return false;
}

// The bounds stick out of the runs by up to a segment's width, and checking one costs near what
// working out its row does: they pay for pens this wide, against segments this short on average,
// sharing this many rows.
constexpr double kSmallestBoundedRadius = 64;
constexpr int64_t kLeastSharedRows = 8;            // segment rows per row of the figure
constexpr double kLargestWidthPerRadius = 1.0 / 8;  // the segments' mean width in columns over r

// The same union as EachCapsuleRows for a tabled figure, row by row: every segment reaching the row
// is bounded, the two reaching furthest left and right are worked out, and the others only where
// their bounds stick out of what those gave. False, with nothing painted, for a figure with a
// segment longer than kLongestBoundedSegment and, unless always, for one it does not pay for.
template <class Paint>
bool BoundedRows(const PointF* pts, int count, bool closed, double r, const Rect& bounds, Paint& paint,
                 bool always = false) {
    if (!always && r < kSmallestBoundedRadius) return false;
    struct Scratch {
        std::vector<TabledCapsule> capsules;
        std::vector<CapsuleReach> reach;
        std::vector<uint32_t> order;
        // The segments reaching the current row, where they reach, and their bounds on it.
        std::vector<uint32_t> live;
        std::vector<CapsuleReach> live_reach;
        std::vector<int32_t> lo, hi;
        std::vector<uint32_t> outside;
        std::vector<RowRun32> runs;
    };
    thread_local Scratch s;
    std::vector<TabledCapsule>& capsules = s.capsules;
    std::vector<CapsuleReach>& reach = s.reach;
    capsules.clear();
    reach.clear();
    int64_t rows = 0;
    double widths = 0;
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    // Where the segments reach first: whether to go on depends on it.
    auto add = [&](PointF a, PointF b) {
        double first, last;
        CapsuleRowRange(a, b, r, bounds, first, last);
        if (first > last) return;
        const int32_t ay = static_cast<int32_t>(a.y), by = static_cast<int32_t>(b.y);
        const CapsuleReach c{static_cast<int32_t>(first), static_cast<int32_t>(last),
                             static_cast<int32_t>(std::min(a.x, b.x)), static_cast<int32_t>(std::max(a.x, b.x)),
                             std::min(ay, by), std::max(ay, by)};
        reach.push_back(c);
        capsules.push_back({{a, b, r, 0, 0, 0, 0, 0, 0, false, false}, ay, by});
        rows += c.last - c.first + 1;
        widths += c.xmax - c.xmin;
        top = std::min(top, c.first);
        bottom = std::max(bottom, c.last);
    };
    for (int i = 0; i + 1 < count; ++i) add(pts[i], pts[i + 1]);
    if (closed && count > 2) add(pts[count - 1], pts[0]);
    if (capsules.empty()) return true;
    if (!always && rows < kLeastSharedRows * (static_cast<int64_t>(bottom) - top + 1)) return false;
    if (!always && widths > kLargestWidthPerRadius * r * static_cast<double>(capsules.size())) return false;
    for (TabledCapsule& c : capsules) {
        c.shape = CapsuleOf(c.shape.a, c.shape.b, r);
        if (!(c.shape.len <= kLongestBoundedSegment)) return false;
    }
    const DiscRows& discs = DiscRowsFor(r);
    std::vector<uint32_t>& order = s.order;
    order.resize(capsules.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return reach[a].first < reach[b].first; });

    std::vector<uint32_t>& live = s.live;
    std::vector<CapsuleReach>& live_reach = s.live_reach;
    std::vector<RowRun32>& runs = s.runs;
    live.clear();
    live_reach.clear();
    if (s.lo.size() < capsules.size()) {
        s.lo.resize(capsules.size());
        s.hi.resize(capsules.size());
        s.outside.resize(capsules.size());
    }
    int32_t* const lo = s.lo.data();
    int32_t* const hi = s.hi.data();
    uint32_t* const outside = s.outside.data();
    size_t next = 0;
    int32_t expiry = INT32_MAX;  // the last row of the first live segment to end
    for (int32_t y = top; y <= bottom; ++y) {
        if (y > expiry) {
            size_t kept = 0;
            expiry = INT32_MAX;
            for (size_t i = 0; i < live.size(); ++i)
                if (live_reach[i].last >= y) {
                    live[kept] = live[i];
                    live_reach[kept++] = live_reach[i];
                    expiry = std::min(expiry, live_reach[i].last);
                }
            live.resize(kept);
            live_reach.resize(kept);
        }
        for (; next < order.size() && reach[order[next]].first == y; ++next) {
            live.push_back(order[next]);
            live_reach.push_back(reach[order[next]]);
            expiry = std::min(expiry, reach[order[next]].last);
        }
        const size_t n = live.size();
        size_t left, right;
        BoundRow(live_reach.data(), n, y, discs, bounds, lo, hi, &left, &right);
        if (left == n) continue;
        runs.clear();
        auto work_out = [&](size_t i) {
            int32_t x0, x1;
            if (TabledRowRun(capsules[live[i]], discs, y, bounds, x0, x1)) AddRun(runs, x0, x1);
        };
        work_out(left);
        if (right != left) work_out(right);
        // Those two mostly give one run that holds every other bound.
        size_t m = 0;
        const int32_t u0 = runs.size() == 1 ? runs[0].x0 : INT32_MAX;
        const int32_t u1 = runs.size() == 1 ? runs[0].x1 : INT32_MIN;
        for (size_t i = 0; i < n; ++i) {
            outside[m] = static_cast<uint32_t>(i);
            m += (lo[i] < u0 || hi[i] > u1) && lo[i] < hi[i] && i != left && i != right;
        }
        for (size_t j = 0; j < m; ++j) {
            const size_t i = outside[j];
            if (!RunsCover(runs, lo[i], hi[i])) work_out(i);
        }
        for (const RowRun32& run : runs) paint(y, run.x0, run.x1);
    }
    return true;
}

// The union of the round segments of a wide polyline, limited to bounds, row by row to paint.
template <class Paint>
void WideStrokeRows(const PointF* pts, int count, bool closed, double r, const Rect& bounds, Paint& paint) {
    if (r < kSmallestTabledRadius || !TabledFigure(pts, count, r)) {
        EachCapsuleRows(pts, count, closed, r, bounds, paint);
        return;
    }
    if (!BoundedRows(pts, count, closed, r, bounds, paint)) TabledEachCapsuleRows(pts, count, closed, r, bounds, paint);
}

}  // namespace mandra::wide_stroke
