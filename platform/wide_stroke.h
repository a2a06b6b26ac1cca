// Rows of wide pens: the sample points within r of a polyline, as runs row by row. Internal to the
// raster.
#pragma once
#include <algorithm>
#include <cmath>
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

// The chords of a disc of radius r on the rows at whole offsets k from its centre.
struct DiscRows {
    double r = -1;
    int32_t reach = 0;         // k in [-reach, reach]
    std::vector<double> half;  // DiscHalfWidth(k + kSampleBias)

    void build(double radius) {
        r = radius;
        reach = static_cast<int32_t>(std::ceil(radius)) + 2;
        const double r2 = radius * radius;
        half.resize(static_cast<size_t>(2 * reach + 1));
        for (int32_t k = -reach; k <= reach; ++k)
            half[static_cast<size_t>(k + reach)] = DiscHalfWidth(static_cast<double>(k) + kSampleBias, radius, r2);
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

// The union of the round segments of a wide polyline, limited to bounds, row by row to paint.
template <class Paint>
void WideStrokeRows(const PointF* pts, int count, bool closed, double r, const Rect& bounds, Paint& paint) {
    if (r < kSmallestTabledRadius || !TabledFigure(pts, count, r)) {
        EachCapsuleRows(pts, count, closed, r, bounds, paint);
        return;
    }
    TabledEachCapsuleRows(pts, count, closed, r, bounds, paint);
}

}  // namespace mandra::wide_stroke
