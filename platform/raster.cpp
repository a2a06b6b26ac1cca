#include "platform/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/wide_stroke.h"

namespace mandra {
namespace {

using wide_stroke::BiasedInterval;
using wide_stroke::CapsuleRows;
using wide_stroke::kSampleBias;
using wide_stroke::WideStrokeRows;

constexpr int kMaxBezierSegments = 1024;
constexpr int kMaxEllipseSegments = 4096;

int32_t ClampToInt32(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;  // also NaN
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

Rect Intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

bool EmptyRect(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

struct SpanCollector {
    std::vector<Span>& out;
    void operator()(int32_t y, int32_t x0, int32_t x1) { out.push_back({y, x0, x1}); }
};

void AddBiasedInterval(std::vector<Span>& out, int32_t y, double a, double b, const Rect& bounds) {
    SpanCollector sink{out};
    BiasedInterval(y, a, b, bounds, sink);
}

void CapsuleSpans(PointF a, PointF b, double r, const Rect& bounds, std::vector<Span>& out) {
    SpanCollector sink{out};
    CapsuleRows(a, b, r, bounds, sink);
}

struct Edge {
    double x0, y0, x1, y1;  // y0 < y1
};

void AddEdges(const PointF* pts, int count, std::vector<Edge>& edges) {
    for (int i = 0; i < count; ++i) {
        PointF p = pts[i], q = pts[(i + 1) % count];
        if (p.y == q.y) continue;
        if (p.y > q.y) std::swap(p, q);
        edges.push_back({p.x, p.y, q.x, q.y});
    }
}

bool WholeNumber(double v) { return v == std::floor(v) && std::fabs(v) < 4e12; }

int64_t FloorDiv128(__int128 a, int64_t b) {  // b > 0
    __int128 q = a / b;
    if (a % b != 0 && a < 0) --q;
    return static_cast<int64_t>(q);
}

int64_t FloorDiv64(int64_t a, int64_t b) {  // b > 0
    // The figures of most frames are small: a 32-bit division is several times quicker.
    if (a >= INT32_MIN && a <= INT32_MAX && b <= INT32_MAX) {
        const int32_t a32 = static_cast<int32_t>(a), b32 = static_cast<int32_t>(b);
        int32_t q = a32 / b32;
        if (a32 % b32 != 0 && a32 < 0) --q;
        return q;
    }
    int64_t q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

// An edge crossing the current row. Edges between whole-number points step their crossing
// exactly: ceil(x) = q, with remainder r of the division by dy, advancing by dx / dy per row.
struct ActiveEdge {
    int64_t cur;  // ceil of the crossing with the current row, kept within the int32 range
    double y1;
    int64_t q, r, dy, step_q, step_r;
    const Edge* edge;  // for edges that are not exact; nullptr otherwise
};

ActiveEdge StartEdge(const Edge& e, double y) {
    ActiveEdge a{0, e.y1, 0, 0, 0, 0, 0, &e};
    if (!(WholeNumber(e.x0) && WholeNumber(e.y0) && WholeNumber(e.x1) && WholeNumber(e.y1))) return a;
    int64_t dx = static_cast<int64_t>(e.x1 - e.x0), dy = static_cast<int64_t>(e.y1 - e.y0);
    const int64_t rows = static_cast<int64_t>(y - e.y0);
    a.dy = dy;
    if (rows < (int64_t{1} << 31) && dx > -(int64_t{1} << 31) && dx < (int64_t{1} << 31)) {
        const int64_t n = rows * dx + (dy - 1);  // fits 64 bits
        a.q = FloorDiv64(n, dy);
        a.r = n - a.q * dy;
    } else {
        __int128 n = static_cast<__int128>(rows) * dx + (dy - 1);
        a.q = FloorDiv128(n, dy);
        a.r = static_cast<int64_t>(n - static_cast<__int128>(a.q) * dy);
    }
    a.step_q = FloorDiv64(dx, dy);
    a.step_r = dx - a.step_q * dy;
    a.q += static_cast<int64_t>(e.x0);
    a.edge = nullptr;
    return a;
}

inline void Cross(ActiveEdge& a, double y) {
    if (a.edge) {
        const Edge& e = *a.edge;
        a.cur = ClampToInt32(std::ceil(e.x0 + (y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0)));
        return;
    }
    a.cur = a.q;
    a.q += a.step_q;
    a.r += a.step_r;
    if (a.r >= a.dy) {
        a.r -= a.dy;
        ++a.q;
    }
}

// Alternate-rule fill of edges: pixel (x, y) is inside when an odd number of edges with
// y0 <= y < y1 cross row y at or left of x (left edges included, right edges excluded).
// Runs go to sink row by row, in order, never overlapping.
template <class Sink>
void EdgeRows(std::vector<Edge>& edges, const Rect& bounds, Sink& sink) {
    if (edges.empty() || EmptyRect(bounds)) return;
    double ymin = 1e300, ymax = -1e300;
    for (const Edge& e : edges) {
        ymin = std::min(ymin, e.y0);
        ymax = std::max(ymax, e.y1);
    }
    double first = std::max(std::ceil(ymin), static_cast<double>(bounds.top));
    double last = std::min(std::ceil(ymax) - 1.0, static_cast<double>(bounds.bottom) - 1.0);
    if (first > last) return;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    thread_local std::vector<ActiveEdge> active;
    active.clear();
    size_t next = 0;
    double next_end = 1e300;  // the lowest y1 among the active edges
    const int64_t left = bounds.left, right = bounds.right;
    for (double yr = first; yr <= last; yr += 1.0) {
        if (next_end <= yr || (next < edges.size() && edges[next].y0 <= yr)) {
            while (next < edges.size() && edges[next].y0 <= yr) active.push_back(StartEdge(edges[next++], yr));
            size_t keep = 0;
            next_end = 1e300;
            for (size_t i = 0; i < active.size(); ++i)
                if (active[i].y1 > yr) {
                    active[keep++] = active[i];
                    next_end = std::min(next_end, active[i].y1);
                }
            active.resize(keep);
        }
        for (ActiveEdge& a : active) Cross(a, yr);
        if (active.size() == 2) {  // a convex figure's row
            const ActiveEdge& a = active[0].cur <= active[1].cur ? active[0] : active[1];
            const ActiveEdge& b = &a == &active[0] ? active[1] : active[0];
            const int64_t lo = std::max(a.cur, left), hi = std::min(b.cur, right);
            if (lo < hi) sink(static_cast<int32_t>(yr), static_cast<int32_t>(lo), static_cast<int32_t>(hi));
            continue;
        }
        // The active list stays ordered by crossing from row to row, so this sort rarely moves anything.
        for (size_t i = 1; i < active.size(); ++i)
            for (size_t j = i; j > 0 && active[j].cur < active[j - 1].cur; --j) std::swap(active[j], active[j - 1]);
        for (size_t i = 0; i + 1 < active.size(); i += 2) {
            int64_t lo = std::max(active[i].cur, left);
            int64_t hi = std::min(active[i + 1].cur, right);
            if (lo < hi) sink(static_cast<int32_t>(yr), static_cast<int32_t>(lo), static_cast<int32_t>(hi));
        }
    }
}

void EdgeSpans(std::vector<Edge>& edges, const Rect& bounds, std::vector<Span>& out) {
    SpanCollector sink{out};
    EdgeRows(edges, bounds, sink);
}

// The ellipse inscribed in the pixel box [l, r) x [t, b): centre and half axes through the outer pixels.
struct EllipseGeometry {
    double cx, cy, a, b;
};

EllipseGeometry GeometryOf(int64_t l, int64_t t, int64_t r, int64_t b) {
    return {(static_cast<double>(l) + static_cast<double>(r) - 1.0) / 2.0,
            (static_cast<double>(t) + static_cast<double>(b) - 1.0) / 2.0, (static_cast<double>(r - l) - 1.0) / 2.0,
            (static_cast<double>(b - t) - 1.0) / 2.0};
}

// Row extents [L, R] (inclusive) of the filled ellipse; false when row y holds no pixel.
bool EllipseRow(const EllipseGeometry& g, double y, double& lo, double& hi) {
    double A = g.a + 0.5, B = g.b + 0.5;
    double e = (y - g.cy) / B;
    if (std::fabs(e) >= 1.0) return false;
    double w = A * std::sqrt(1.0 - e * e);
    // Pixels with |x - cx| < w.
    lo = std::floor(g.cx - w) + 1.0;
    hi = std::ceil(g.cx + w) - 1.0;
    return lo <= hi;
}

void Normalise(int32_t& l, int32_t& t, int32_t& r, int32_t& b) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
}

// One axis of a blit: the covered run [start, start + size) and whether it runs backwards.
struct Extent {
    int64_t start, size;
    bool reversed;
};

Extent ExtentOf(int64_t origin, int64_t extent) {
    if (extent >= 0) return {origin, extent, false};
    return {origin + extent, -extent, true};
}

// Column map of a COLORONCOLOR stretch: each destination pixel takes the source pixel under its centre.
int64_t MapIndex(int64_t i, int64_t dsize, int64_t ssize, bool mirror) {
    int64_t k = mirror ? dsize - 1 - i : i;
    if (k < (int64_t{1} << 30) && ssize < (int64_t{1} << 31)) return (2 * k + 1) * ssize / (2 * dsize);
    __int128 num = static_cast<__int128>(2 * k + 1) * ssize;
    return static_cast<int64_t>(num / (2 * static_cast<__int128>(dsize)));
}

}  // namespace

ColourTable DefaultColourTable() {
    ColourTable t;
    t.fill(0x808080);
    static constexpr uint32_t kLow[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                          0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
    static constexpr uint32_t kHigh[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                           0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (int i = 0; i < 10; ++i) {
        t[i] = kLow[i];
        t[246 + i] = kHigh[i];
    }
    return t;
}

int32_t NearestAnimatedIndex(const ColourTable& table, uint32_t rgb) {
    int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    int32_t best = 0;
    int64_t best_d = INT64_MAX;
    for (int n = 0; n < kAnimatedIndexCount; ++n) {
        uint32_t c = table[kFirstAnimatedEntry + n];
        int dr = static_cast<int>((c >> 16) & 255) - r, dg = static_cast<int>((c >> 8) & 255) - g,
            db = static_cast<int>(c & 255) - b;
        int64_t d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
            best_d = d;
            best = n;
        }
    }
    return best;
}

void MergeSpans(std::vector<Span>& spans) {
    if (spans.size() < 2) return;
    auto before = [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; };
    bool sorted = true;
    int32_t ymin = spans[0].y, ymax = spans[0].y;
    for (size_t i = 1; i < spans.size(); ++i) {
        if (before(spans[i], spans[i - 1])) sorted = false;
        ymin = std::min(ymin, spans[i].y);
        ymax = std::max(ymax, spans[i].y);
    }
    if (!sorted) {
        int64_t rows = static_cast<int64_t>(ymax) - ymin + 1;
        if (rows <= static_cast<int64_t>(spans.size()) * 4 + 4096) {
            // Counting sort by row, then the few runs of each row by x.
            thread_local std::vector<uint32_t> start, fill;
            thread_local std::vector<Span> out;
            start.assign(static_cast<size_t>(rows) + 1, 0);
            for (const Span& sp : spans) ++start[static_cast<size_t>(sp.y - ymin) + 1];
            for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
            out.resize(spans.size());
            fill.assign(start.begin(), start.end() - 1);
            for (const Span& sp : spans) out[fill[static_cast<size_t>(sp.y - ymin)]++] = sp;
            for (size_t row = 0; row + 1 < start.size(); ++row) {
                Span* first = out.data() + start[row];
                Span* last = out.data() + start[row + 1];
                for (Span* i = first + 1; i < last; ++i)
                    for (Span* j = i; j > first && j->x0 < (j - 1)->x0; --j) std::swap(*j, *(j - 1));
            }
            spans.swap(out);
        } else {
            std::sort(spans.begin(), spans.end(), before);
        }
    }
    size_t out = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (out > 0 && spans[out - 1].y == spans[i].y && spans[i].x0 <= spans[out - 1].x1) {
            spans[out - 1].x1 = std::max(spans[out - 1].x1, spans[i].x1);
        } else {
            spans[out++] = spans[i];
        }
    }
    spans.resize(out);
}

void PolygonSpans(const PointF* pts, int count, const Rect& bounds, std::vector<Span>& out) {
    if (count < 3) return;
    std::vector<Edge> edges;
    AddEdges(pts, count, edges);
    EdgeSpans(edges, bounds, out);
}

void PathSpans(const Path& path, const Rect& bounds, std::vector<Span>& out) {
    std::vector<Edge> edges;
    for (const auto& c : path.contours)
        if (c.size() >= 3) AddEdges(c.data(), static_cast<int>(c.size()), edges);
    EdgeSpans(edges, bounds, out);
}

void EllipseSpans(int32_t left, int32_t top, int32_t right, int32_t bottom, const Rect& bounds, std::vector<Span>& out) {
    Normalise(left, top, right, bottom);
    if (right - static_cast<int64_t>(left) < 1 || bottom - static_cast<int64_t>(top) < 1) return;
    EllipseGeometry g = GeometryOf(left, top, right, bottom);
    int32_t first = std::max(top, bounds.top), last = std::min(bottom, bounds.bottom);
    for (int32_t y = first; y < last; ++y) {
        double lo, hi;
        if (!EllipseRow(g, y, lo, hi)) continue;
        AddBiasedInterval(out, y, lo + kSampleBias, hi + kSampleBias, bounds);
    }
}

Raster::Raster(int32_t width, int32_t height) : colours_(DefaultColourTable()) {
    if (width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide) {
        try {
            pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kEntryBlack);
            width_ = width;
            height_ = height;
        } catch (const std::bad_alloc&) {
            pixels_.clear();
        }
    }
    clip_ = {0, 0, width_, height_};
}

void Raster::reset_clip() {
    clip_ = {0, 0, width_, height_};
    clip_mask_.clear();
    mask_rect_ = clip_;
}

void Raster::intersect_clip_rect(const Rect& r) {
    Rect n = r;
    Normalise(n.left, n.top, n.right, n.bottom);
    clip_ = Intersect(clip_, n);
}

bool Raster::writable(int32_t x, int32_t y) const {
    if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom) return false;
    return clip_mask_.empty() || *mask_at(x, y) != 0;
}

void Raster::intersect_clip_spans(std::vector<Span>& spans) {
    MergeSpans(spans);
    // The new region lies within the box of its spans inside the current clip.
    Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const Span& s : spans) {
        const int32_t x0 = std::max(s.x0, clip_.left), x1 = std::min(s.x1, clip_.right);
        if (s.y < clip_.top || s.y >= clip_.bottom || x0 >= x1) continue;
        box = Rect{std::min(box.left, x0), std::min(box.top, s.y), std::max(box.right, x1), std::max(box.bottom, s.y + 1)};
    }
    if (box.left >= box.right) {  // an empty region: nothing is writable any more
        clip_ = Rect{0, 0, 0, 0};
        clip_mask_.clear();
        mask_rect_ = clip_;
        return;
    }
    const int32_t bw = box.right - box.left;
    std::vector<uint8_t> mask(static_cast<size_t>(bw) * (box.bottom - box.top), 0);
    for (const Span& s : spans) {
        if (s.y < box.top || s.y >= box.bottom) continue;
        const int32_t x0 = std::max(s.x0, box.left), x1 = std::min(s.x1, box.right);
        if (x0 >= x1) continue;
        uint8_t* row = &mask[static_cast<size_t>(s.y - box.top) * bw];
        if (clip_mask_.empty()) {
            std::memset(row + (x0 - box.left), 1, static_cast<size_t>(x1 - x0));
        } else {
            const uint8_t* old = mask_at(x0, s.y);  // box lies within the old clip, so within the old mask
            for (int32_t x = x0; x < x1; ++x) row[x - box.left] = old[x - x0];
        }
    }
    clip_mask_.swap(mask);
    mask_rect_ = box;
    clip_ = box;
}

void Raster::intersect_clip_ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (pixels_.empty()) return;
    std::vector<Span> spans;
    EllipseSpans(left, top, right, bottom, clip_, spans);
    intersect_clip_spans(spans);
}

void Raster::intersect_clip_polygon(const Point* pts, int count) {
    if (pixels_.empty()) return;
    std::vector<PointF> f;
    for (int i = 0; i < count; ++i) f.push_back({static_cast<double>(pts[i].x), static_cast<double>(pts[i].y)});
    std::vector<Span> spans;
    PolygonSpans(f.data(), count, clip_, spans);
    intersect_clip_spans(spans);
}

void Raster::intersect_clip_path(const Path& path) {
    if (pixels_.empty()) return;
    std::vector<Span> spans;
    PathSpans(path, clip_, spans);
    intersect_clip_spans(spans);
}

void Raster::select_clip_path(const Path& path) {
    reset_clip();
    intersect_clip_path(path);
}

namespace {
// memset, with the short runs of small figures written in place rather than through a call.
inline void FillBytes(uint8_t* p, uint8_t v, size_t n) {
    if (n > 64) {
        std::memset(p, v, n);
        return;
    }
    const uint64_t v8 = 0x0101010101010101ull * v;
    if (n > 16) {  // 16-byte stores, the last one overlapping
        const uint64_t v16[2] = {v8, v8};
        for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(p + i, v16, 16);
        std::memcpy(p + n - 16, v16, 16);
    } else if (n >= 8) {
        std::memcpy(p, &v8, 8);
        std::memcpy(p + n - 8, &v8, 8);
    } else if (n >= 4) {
        const uint32_t v4 = static_cast<uint32_t>(v8);
        std::memcpy(p, &v4, 4);
        std::memcpy(p + n - 4, &v4, 4);
    } else if (n >= 2) {
        const uint16_t v2 = static_cast<uint16_t>(v8);
        std::memcpy(p, &v2, 2);
        std::memcpy(p + n - 2, &v2, 2);
    } else if (n == 1) {
        *p = v;
    }
}
}  // namespace

__attribute__((always_inline)) inline void Raster::paint_span(int32_t y, int64_t x0, int64_t x1, uint8_t entry) {
    if (y < clip_.top || y >= clip_.bottom) return;
    x0 = std::max<int64_t>(x0, clip_.left);
    x1 = std::min<int64_t>(x1, clip_.right);
    if (x0 >= x1) return;
    uint8_t* row = pixels_.data() + static_cast<size_t>(y) * width_;
    // mask[x - x0]: the span lies within the clip, hence within the mask's box.
    const uint8_t* mask = clip_mask_.empty() ? nullptr : mask_at(static_cast<int32_t>(x0), y);
    if (rop2_ == Rop2::Not) {
        for (int64_t x = x0; x < x1; ++x)
            if (!mask || mask[x - x0]) row[x] = static_cast<uint8_t>(255 - row[x]);
    } else if (!mask) {
        FillBytes(row + x0, entry, static_cast<size_t>(x1 - x0));
    } else {
        for (int64_t x = x0; x < x1; ++x)
            if (mask[x - x0]) row[x] = entry;
    }
}

void Raster::paint_merged(std::vector<Span>& spans, uint8_t entry) {
    MergeSpans(spans);
    for (const Span& s : spans) paint_span(s.y, s.x0, s.x1, entry);
}

void Raster::paint_spans(const std::vector<Span>& spans, uint8_t entry) {
    Rop2 saved = rop2_;
    rop2_ = Rop2::CopyPen;
    for (const Span& s : spans) paint_span(s.y, s.x0, s.x1, entry);
    rop2_ = saved;
}

void Raster::pat_blt(const Rect& r, PatRop rop) {
    Rect n = r;
    Normalise(n.left, n.top, n.right, n.bottom);
    Rop2 saved = rop2_;
    rop2_ = rop == PatRop::DstInvert ? Rop2::Not : Rop2::CopyPen;
    int32_t first = std::max(n.top, clip_.top), last = std::min(n.bottom, clip_.bottom);
    for (int32_t y = first; y < last; ++y) paint_span(y, n.left, n.right, kEntryBlack);
    rop2_ = saved;
}

namespace {

// The one-pixel line as a function of the major axis: minor = m0 + ceil((2 i d - D) / 2D) for step i,
// which rounds to nearest and sends exact halves to the smaller minor coordinate.
template <class Visit>
void WalkLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t first, int64_t last, Visit visit) {
    int64_t dx = x2 - x1, dy = y2 - y1;
    bool x_major = std::llabs(dx) >= std::llabs(dy);
    int64_t major = x_major ? dx : dy, minor = x_major ? dy : dx;
    int64_t D = std::llabs(major);
    if (D == 0) return;
    int64_t step = major > 0 ? 1 : -1;
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, D - 1);
    if (first > last) return;
    int64_t den = 2 * D;
    // minor offset at step i: floor((2 i minor + D - 1) / den)
    __int128 num = static_cast<__int128>(2) * first * minor + D - 1;
    int64_t q = static_cast<int64_t>(num / den);
    __int128 rem = num - static_cast<__int128>(q) * den;
    if (rem < 0) {
        rem += den;
        --q;
    }
    int64_t r = static_cast<int64_t>(rem);
    int64_t inc = 2 * minor;
    for (int64_t i = first; i <= last; ++i) {
        int64_t a = (x_major ? x1 : y1) + step * i, b = (x_major ? y1 : x1) + q;
        if (!(x_major ? visit(a, b) : visit(b, a))) return;
        r += inc;
        if (inc >= 0) {
            if (r >= den) {
                r -= den;
                ++q;
            }
        } else if (r < 0) {
            r += den;
            --q;
        }
    }
}

}  // namespace

void Raster::LineDda(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const std::function<void(int32_t, int32_t)>& visit) {
    WalkLine(x1, y1, x2, y2, 0, INT64_MAX, [&](int64_t x, int64_t y) {
        visit(static_cast<int32_t>(x), static_cast<int32_t>(y));
        return true;
    });
}

namespace {

// Tiled modules draw one figure in every tile, moved by whole pixels: the union of a wide
// polyline drawn twice in a row at such an offset is worked out once and moved. Its rows hold the
// same pixels as working them out again: a figure's runs move with it whenever its points and the
// offset are whole numbers this small.
constexpr double kLargestRepeatedRadius = 4096;
constexpr double kLargestRepeatedCoordinate = 16777216;  // 2^24

bool WholeFigure(const PointF* pts, int count) {
    for (int i = 0; i < count; ++i) {
        const PointF& p = pts[i];
        if (!(std::fabs(p.x) <= kLargestRepeatedCoordinate && std::fabs(p.y) <= kLargestRepeatedCoordinate)) return false;
        if (p.x != std::floor(p.x) || p.y != std::floor(p.y)) return false;
    }
    return true;
}

// Every column and row a wide polyline can reach, with a pixel or two to spare.
Rect BoxOf(const PointF* pts, int count, double r) {
    double xmin = pts[0].x, xmax = pts[0].x, ymin = pts[0].y, ymax = pts[0].y;
    for (int i = 1; i < count; ++i) {
        xmin = std::min(xmin, pts[i].x);
        xmax = std::max(xmax, pts[i].x);
        ymin = std::min(ymin, pts[i].y);
        ymax = std::max(ymax, pts[i].y);
    }
    return Rect{static_cast<int32_t>(std::floor(xmin - r) - 2), static_cast<int32_t>(std::floor(ymin - r) - 2),
                static_cast<int32_t>(std::ceil(xmax + r) + 3), static_cast<int32_t>(std::ceil(ymax + r) + 3)};
}

struct StrokeRepeat {
    std::vector<PointF> shape;  // the points less the first one
    double r = -1;
    bool closed = false;
    bool has_runs = false;
    PointF origin{0, 0};      // the first point of the placement the runs belong to
    std::vector<Span> runs;  // merged, unclipped

    bool same_figure(const PointF* pts, int count, double radius, bool is_closed) const {
        if (radius != r || is_closed != closed || static_cast<size_t>(count) != shape.size()) return false;
        for (int i = 0; i < count; ++i)
            if (pts[i].x - pts[0].x != shape[i].x || pts[i].y - pts[0].y != shape[i].y) return false;
        return true;
    }
    void remember(const PointF* pts, int count, double radius, bool is_closed) {
        shape.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) shape[i] = {pts[i].x - pts[0].x, pts[i].y - pts[0].y};
        r = radius;
        closed = is_closed;
        has_runs = false;
    }
};

// The last few figures (a tiled module mirrors every other tile, so a figure comes back in turns).
struct RecentWideStrokes {
    static constexpr int kKept = 4;
    StrokeRepeat figures[kKept];
    int next = 0;

    StrokeRepeat* find(const PointF* pts, int count, double r, bool closed) {
        for (StrokeRepeat& f : figures)
            if (f.same_figure(pts, count, r, closed)) return &f;
        return nullptr;
    }
    void remember(const PointF* pts, int count, double r, bool closed) {
        figures[next].remember(pts, count, r, closed);
        next = (next + 1) % kKept;
    }
};

RecentWideStrokes& RecentStrokes() {
    thread_local RecentWideStrokes recent;
    return recent;
}

}  // namespace

namespace {

// One-pixel line geometry along its major axis: step i of D = |major| steps sits at major coordinate
// a0 + step * i and minor coordinate b0 + floor((2 i minor + D - 1) / 2D).
struct LineAxes {
    bool x_major;
    int64_t a0, b0, step, minor, D;
};

LineAxes AxesOf(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const int64_t major = x_major ? dx : dy;
    return {x_major, x_major ? x1 : y1, x_major ? y1 : x1, major >= 0 ? 1 : -1, x_major ? dy : dx, std::llabs(major)};
}

__int128 FloorDiv(__int128 n, __int128 d) {  // d > 0
    __int128 q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

__int128 CeilDiv(__int128 n, __int128 d) {  // d > 0
    __int128 q = n / d;
    return (n % d != 0 && n > 0) ? q + 1 : q;
}

// The minor offset floor((2 i minor + D - 1) / 2D) of step i, and the remainder of that division.
void MinorAt(const LineAxes& l, int64_t i, int64_t* q, int64_t* rem) {
    const __int128 den = 2 * static_cast<__int128>(l.D);
    const __int128 num = 2 * static_cast<__int128>(i) * l.minor + l.D - 1;
    const __int128 qq = FloorDiv(num, den);
    *q = static_cast<int64_t>(qq);
    *rem = static_cast<int64_t>(num - qq * den);
}

// MinorAt for a line within the raster (sides of kMaxSide at most), where 2 i minor fits 64 bits.
void MinorAtSmall(const LineAxes& l, int64_t i, int64_t* q, int64_t* rem) {
    const int64_t den = 2 * l.D;
    const int64_t num = 2 * i * l.minor + l.D - 1;
    // Within the raster both fit 32 bits (|num| < 2^31 for sides up to kMaxSide): the quicker division.
    int64_t qq = static_cast<int32_t>(num) / static_cast<int32_t>(den), rr = static_cast<int32_t>(num) % static_cast<int32_t>(den);
    if (rr < 0) {
        rr += den;
        --qq;
    }
    *q = qq;
    *rem = rr;
}

// Steps [first, last] of l whose pixels lie inside rect; false when there are none. The minor
// offset only grows (minor > 0) or only shrinks (minor < 0) with i, so each bound of the clip's
// minor extent is one inequality in i, solved exactly in 128-bit integers.
bool StepsInside(const LineAxes& l, const Rect& rect, int64_t* first_out, int64_t* last_out) {
    if (l.D == 0 || EmptyRect(rect)) return false;
    const int64_t lo = l.x_major ? rect.left : rect.top, hi = (l.x_major ? rect.right : rect.bottom) - 1;
    __int128 first = 0, last = l.D - 1;
    if (l.step > 0) {
        first = std::max<__int128>(first, lo - l.a0);
        last = std::min<__int128>(last, hi - l.a0);
    } else {
        first = std::max<__int128>(first, l.a0 - hi);
        last = std::min<__int128>(last, l.a0 - lo);
    }
    // Wanted: L <= q(i) <= H for the offsets of the clip's minor extent.
    const __int128 L = static_cast<__int128>(l.x_major ? rect.top : rect.left) - l.b0;
    const __int128 H = static_cast<__int128>((l.x_major ? rect.bottom : rect.right) - 1) - l.b0;
    const __int128 D = l.D;
    if (l.minor == 0) {
        if (L > 0 || H < 0) return false;  // q(i) = 0 throughout
    } else if (l.minor > 0) {
        const __int128 m2 = 2 * static_cast<__int128>(l.minor);
        first = std::max(first, CeilDiv(2 * D * L - D + 1, m2));
        last = std::min(last, FloorDiv(2 * D * H + D, m2));
    } else {
        const __int128 m2 = -2 * static_cast<__int128>(l.minor);
        first = std::max(first, CeilDiv(-2 * D * H - D, m2));
        last = std::min(last, FloorDiv(D - 1 - 2 * D * L, m2));
    }
    if (first > last) return false;
    *first_out = static_cast<int64_t>(first);
    *last_out = static_cast<int64_t>(last);
    return true;
}

// count steps of a one-pixel line, every one inside the clip: offsets into the raster's pixels and
// the clip mask, moved by the strides of a major step and of a minor step; rem carries at den.
struct LineSteps {
    int64_t count, rem, inc, den;
    int64_t pixel, major_stride, minor_stride;
    int64_t mask, mask_major_stride, mask_minor_stride;
};

template <bool kInvert, bool kMasked>
void WalkThinLine(uint8_t* pixels, const uint8_t* mask, const LineSteps& w, uint8_t entry) {
    int64_t p = w.pixel, m = w.mask, r = w.rem;
    for (int64_t n = w.count; n > 0; --n) {
        if (!kMasked || mask[m]) pixels[p] = kInvert ? static_cast<uint8_t>(255 - pixels[p]) : entry;
        p += w.major_stride;
        if (kMasked) m += w.mask_major_stride;
        r += w.inc;
        // Without a branch: on a slanted line the carry comes in no pattern a predictor learns.
        const bool carry = r >= w.den;
        r -= carry ? w.den : 0;
        p += carry ? w.minor_stride : 0;
        if (kMasked) m += carry ? w.mask_minor_stride : 0;
    }
}

}  // namespace

bool LineStepsInside(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Rect& rect, int64_t* first,
                     int64_t* last) {
    return StepsInside(AxesOf(x1, y1, x2, y2), rect, first, last);
}

void Raster::thin_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t entry) {
    const LineAxes l = AxesOf(x1, y1, x2, y2);
    int64_t first, last, q_first, rem, q_last;
    auto inside_clip = [this](int32_t x, int32_t y) {
        return x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom;
    };
    if (inside_clip(x1, y1) && inside_clip(x2, y2)) {
        // Both ends inside: so is every step between them, from the first at offset 0 (remainder
        // D - 1) to the last, whose offset is within the end points' box.
        if (l.D == 0) return;
        first = 0;
        last = l.D - 1;
        q_first = 0;
        rem = l.D - 1;
        q_last = 0;
        if (last > 0) {
            int64_t unused;
            MinorAtSmall(l, last, &q_last, &unused);
        }
    } else {
        if (!StepsInside(l, clip_, &first, &last)) return;
        int64_t unused;
        MinorAt(l, first, &q_first, &rem);
        MinorAt(l, last, &q_last, &unused);
    }
    // Nothing is written unless both ends lie inside the clip; the minor offset is monotonic, so
    // then every step between them does too.
    const int64_t a_first = l.a0 + l.step * first, a_last = l.a0 + l.step * last;
    const int64_t b_first = l.b0 + q_first, b_last = l.b0 + q_last;
    const int64_t x_first = l.x_major ? a_first : b_first, y_first = l.x_major ? b_first : a_first;
    const int64_t x_last = l.x_major ? a_last : b_last, y_last = l.x_major ? b_last : a_last;
    auto inside = [this](int64_t x, int64_t y) {
        return x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom;
    };
    if (!inside(x_first, y_first) || !inside(x_last, y_last)) return;

    // The error term counts in the direction the minor coordinate moves, so both directions carry at den.
    LineSteps w;
    w.count = last - first + 1;
    w.den = 2 * l.D;
    w.inc = 2 * std::llabs(l.minor);
    w.rem = l.minor >= 0 ? rem : w.den - 1 - rem;
    const int64_t minor_dir = l.minor >= 0 ? 1 : -1;
    const int64_t mask_w = mask_rect_.right - mask_rect_.left;
    w.pixel = y_first * width_ + x_first;
    w.major_stride = l.x_major ? l.step : l.step * width_;
    w.minor_stride = l.x_major ? minor_dir * width_ : minor_dir;
    w.mask = 0;
    w.mask_major_stride = l.x_major ? l.step : l.step * mask_w;
    w.mask_minor_stride = l.x_major ? minor_dir * mask_w : minor_dir;
    const bool invert = rop2_ == Rop2::Not;
    uint8_t* pixels = pixels_.data();
    if (clip_mask_.empty()) {
        invert ? WalkThinLine<true, false>(pixels, nullptr, w, entry) : WalkThinLine<false, false>(pixels, nullptr, w, entry);
    } else {
        const uint8_t* mask = clip_mask_.data();
        w.mask = (y_first - mask_rect_.top) * mask_w + (x_first - mask_rect_.left);
        invert ? WalkThinLine<true, true>(pixels, mask, w, entry) : WalkThinLine<false, true>(pixels, mask, w, entry);
    }
}

void Raster::stroke_points(const PointF* pts, int count, bool closed) {
    if (pen_.null || count < 1) return;
    if (pen_.width <= 1) {
        for (int i = 0; i + 1 < count; ++i)
            thin_line(ClampToInt32(pts[i].x), ClampToInt32(pts[i].y), ClampToInt32(pts[i + 1].x),
                      ClampToInt32(pts[i + 1].y), pen_.colour.entry);
        if (closed && count > 1)
            thin_line(ClampToInt32(pts[count - 1].x), ClampToInt32(pts[count - 1].y), ClampToInt32(pts[0].x),
                      ClampToInt32(pts[0].y), pen_.colour.entry);
        return;
    }
    double r = pen_.width / 2.0;
    auto paint = [this, entry = pen_.colour.entry](int32_t y, int32_t x0, int32_t x1) { paint_span(y, x0, x1, entry); };
    if (count <= 2 && !closed) {  // one convex figure: its rows need no merging
        CapsuleRows(pts[0], pts[count - 1], r, clip_, paint);
        return;
    }
    RecentWideStrokes& recent = RecentStrokes();
    const bool repeatable = r <= kLargestRepeatedRadius && WholeFigure(pts, count);
    StrokeRepeat* seen = repeatable ? recent.find(pts, count, r, closed) : nullptr;
    if (seen) {
        StrokeRepeat& repeat = *seen;
        if (!repeat.has_runs) {
            // Worked out once, for this placement and without the clip, then moved to the others.
            const Rect box = BoxOf(pts, count, r);
            repeat.runs.clear();
            SpanCollector keep{repeat.runs};
            WideStrokeRows(pts, count, closed, r, box, keep);
            repeat.origin = pts[0];
            repeat.has_runs = true;
        }
        const int32_t dx = static_cast<int32_t>(pts[0].x - repeat.origin.x);
        const int32_t dy = static_cast<int32_t>(pts[0].y - repeat.origin.y);
        for (const Span& sp : repeat.runs) paint(sp.y + dy, sp.x0 + dx, sp.x1 + dx);
        return;
    }
    if (repeatable) recent.remember(pts, count, r, closed);
    WideStrokeRows(pts, count, closed, r, clip_, paint);
}

namespace {
// The points as reals, in storage kept per thread (figures come by the thousand a frame).
const PointF* ToReal(const Point* pts, int count) {
    thread_local std::vector<PointF> f;
    f.resize(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) f[i] = {static_cast<double>(pts[i].x), static_cast<double>(pts[i].y)};
    return f.data();
}
}  // namespace

void Raster::line_to(int32_t x, int32_t y) {
    PointF seg[2] = {{static_cast<double>(position_.x), static_cast<double>(position_.y)},
                     {static_cast<double>(x), static_cast<double>(y)}};
    stroke_points(seg, 2, false);
    position_ = {x, y};
}

void Raster::polyline(const Point* pts, int count) {
    if (!pts || count < 2) return;
    stroke_points(ToReal(pts, count), count, false);
}

namespace {

// Polygons of whole-number points this small step their edges in 64-bit integers.
constexpr int32_t kLargestMonotoneCoordinate = 1 << 24;

// True when the closed figure goes up once and down once (every row between its lowest and its
// highest point crosses exactly two edges: the convex figures and most small shapes); *lowest is
// the first of its lowest points.
bool MonotoneInY(const Point* pts, int count, int* lowest) {
    int changes = 0, first_sign = 0, last_sign = 0, lo = 0;
    for (int i = 0; i < count; ++i) {
        const Point& p = pts[i];
        if (p.x > kLargestMonotoneCoordinate || p.x < -kLargestMonotoneCoordinate || p.y > kLargestMonotoneCoordinate ||
            p.y < -kLargestMonotoneCoordinate)
            return false;
        if (p.y < pts[lo].y) lo = i;
        const int32_t next = pts[i + 1 < count ? i + 1 : 0].y;
        const int sign = next > p.y ? 1 : (next < p.y ? -1 : 0);
        if (sign == 0) continue;
        if (first_sign == 0)
            first_sign = sign;
        else if (sign != last_sign)
            ++changes;
        last_sign = sign;
    }
    if (first_sign == 0) return false;
    if (last_sign != first_sign) ++changes;
    *lowest = lo;
    return changes == 2;
}

// One side of a y-monotone polygon, from its lowest point up, walked row by row: the crossing
// x0 + ceil((y - y0) dx / dy) of the edge under the current row, as q with remainder r.
struct ChainWalk {
    const Point* pts;
    int count, at, dir;
    int32_t y1;  // the current edge's end row (excluded)
    int64_t q, r, dy, step_q, step_r;

    int next_of(int i) const { return dir > 0 ? (i + 1 < count ? i + 1 : 0) : (i > 0 ? i - 1 : count - 1); }
    // The edge that holds row y (y below the highest point), stepped to that row.
    void enter(int32_t y) {
        int next = next_of(at);
        for (int guard = count; pts[next].y <= y && guard > 0; --guard) {
            at = next;
            next = next_of(at);
        }
        const Point& a = pts[at];
        const Point& b = pts[next];
        const int64_t dx = static_cast<int64_t>(b.x) - a.x;
        dy = static_cast<int64_t>(b.y) - a.y;
        y1 = b.y;
        const int64_t n = (static_cast<int64_t>(y) - a.y) * dx + (dy - 1);
        q = FloorDiv64(n, dy);
        r = n - q * dy;
        step_q = FloorDiv64(dx, dy);
        step_r = dx - step_q * dy;
        q += a.x;
    }
    void step() {
        q += step_q;
        r += step_r;
        if (r >= dy) {
            r -= dy;
            ++q;
        }
    }
};

// The alternate-rule rows of a y-monotone polygon (MonotoneInY): the same runs as EdgeRows.
template <class Sink>
void MonotoneRows(const Point* pts, int count, int lowest, const Rect& bounds, Sink& sink) {
    int32_t ymax = pts[0].y;
    for (int i = 1; i < count; ++i) ymax = std::max(ymax, pts[i].y);
    const int32_t first = std::max(pts[lowest].y, bounds.top);
    const int32_t last = std::min(ymax - 1, bounds.bottom - 1);
    if (first > last || bounds.left >= bounds.right) return;
    ChainWalk a{pts, count, lowest, 1, 0, 0, 0, 0, 0, 0};
    ChainWalk b{pts, count, lowest, -1, 0, 0, 0, 0, 0, 0};
    a.enter(first);
    b.enter(first);
    const int64_t left = bounds.left, right = bounds.right;
    for (int32_t y = first; y <= last; ++y) {
        if (y >= a.y1) a.enter(y);
        if (y >= b.y1) b.enter(y);
        const int64_t lo = std::max(std::min(a.q, b.q), left), hi = std::min(std::max(a.q, b.q), right);
        if (lo < hi) sink(y, static_cast<int32_t>(lo), static_cast<int32_t>(hi));
        a.step();
        b.step();
    }
}

// The alternate-rule rows of a closed figure within bounds.
template <class Sink>
void FillPolygonRows(const Point* pts, int count, const Rect& bounds, Sink& sink) {
    int lowest = 0;
    if (MonotoneInY(pts, count, &lowest)) {
        MonotoneRows(pts, count, lowest, bounds, sink);
        return;
    }
    thread_local std::vector<Edge> edges;
    edges.clear();
    AddEdges(ToReal(pts, count), count, edges);
    EdgeRows(edges, bounds, sink);
}

}  // namespace

void Raster::polygon(const Point* pts, int count) {
    if (!pts || count < 2) return;
    if (!brush_.null && count >= 3) {
        const uint8_t entry = brush_.colour.entry;
        if (clip_mask_.empty() && rop2_ == Rop2::CopyPen) {
            // The runs come within the clip: straight into the rows.
            auto fill = [pixels = pixels_.data(), stride = static_cast<size_t>(width_), entry](int32_t y, int32_t x0,
                                                                                               int32_t x1) {
                FillBytes(pixels + static_cast<size_t>(y) * stride + x0, entry, static_cast<size_t>(x1 - x0));
            };
            FillPolygonRows(pts, count, clip_, fill);
        } else {
            auto paint = [this, entry](int32_t y, int32_t x0, int32_t x1) { paint_span(y, x0, x1, entry); };
            FillPolygonRows(pts, count, clip_, paint);
        }
    }
    if (pen_.null) return;
    if (pen_.width <= 1) {  // the outline as stroke_points draws it, without the trip through reals
        for (int i = 0; i + 1 < count; ++i) thin_line(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pen_.colour.entry);
        thin_line(pts[count - 1].x, pts[count - 1].y, pts[0].x, pts[0].y, pen_.colour.entry);
        return;
    }
    stroke_points(ToReal(pts, count), count, true);
}

void Raster::fill_path(const Path& path) {
    if (brush_.null) return;
    std::vector<Span> spans;
    PathSpans(path, clip_, spans);
    paint_merged(spans, brush_.colour.entry);
}

void Raster::stroke_path(const Path& path) {
    if (pen_.null) return;
    if (pen_.width <= 1) {
        for (const auto& c : path.contours) stroke_points(c.data(), static_cast<int>(c.size()), true);
        return;
    }
    // Wide: one union, so that raster-2 inversion touches every pixel once.
    double r = pen_.width / 2.0;
    std::vector<Span> spans;
    for (const auto& c : path.contours) {
        size_t n = c.size();
        for (size_t i = 0; i < n; ++i) CapsuleSpans(c[i], c[(i + 1) % n], r, clip_, spans);
    }
    paint_merged(spans, pen_.colour.entry);
}

void Raster::poly_bezier(const Point* pts, int count) {
    if (!pts || count < 4 || (count - 1) % 3 != 0) return;
    std::vector<PointF> flat;
    flat.push_back({static_cast<double>(pts[0].x), static_cast<double>(pts[0].y)});
    for (int k = 0; k + 3 < count; k += 3) {
        PointF p[4];
        for (int i = 0; i < 4; ++i) p[i] = {static_cast<double>(pts[k + i].x), static_cast<double>(pts[k + i].y)};
        // Segments enough to keep the chords within a quarter pixel of the curve.
        double ddx = std::max(std::fabs(p[0].x - 2 * p[1].x + p[2].x), std::fabs(p[1].x - 2 * p[2].x + p[3].x));
        double ddy = std::max(std::fabs(p[0].y - 2 * p[1].y + p[2].y), std::fabs(p[1].y - 2 * p[2].y + p[3].y));
        double need = std::ceil(std::sqrt(std::hypot(ddx, ddy) * 0.75 / 0.25));
        int n = static_cast<int>(std::clamp(need, 1.0, static_cast<double>(kMaxBezierSegments)));
        for (int i = 1; i <= n; ++i) {
            double t = static_cast<double>(i) / n, s = 1 - t;
            double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
            PointF q{b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x,
                     b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y};
            if (i == n) q = p[3];
            q = {std::floor(q.x + 0.5), std::floor(q.y + 0.5)};
            if (q.x != flat.back().x || q.y != flat.back().y) flat.push_back(q);
        }
    }
    if (flat.size() == 1) flat.push_back(flat[0]);
    stroke_points(flat.data(), static_cast<int>(flat.size()), false);
}

void Raster::rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Normalise(left, top, right, bottom);
    int64_t l = left, t = top, r = right, b = bottom;
    if (r - l < 1 || b - t < 1) return;
    bool thin = !pen_.null && pen_.width <= 1;
    if (!brush_.null) {
        // A one-pixel pen covers the outer ring; with the null pen the fill is one pixel short on the
        // right and bottom, as GDI draws it; a wide pen is centred on the outer ring, over the fill.
        int64_t fl = l, ft = t, fr = r, fb = b;
        if (thin) {
            fl = l + 1, ft = t + 1, fr = r - 1, fb = b - 1;
        } else if (pen_.null) {
            fr = r - 1, fb = b - 1;
        }
        for (int64_t y = std::max<int64_t>(ft, clip_.top); y < std::min<int64_t>(fb, clip_.bottom); ++y)
            paint_span(static_cast<int32_t>(y), fl, fr, brush_.colour.entry);
    }
    if (pen_.null) return;
    if (thin) {
        std::vector<Span> spans;
        auto row = [&](int64_t y, int64_t x0, int64_t x1) {
            if (y >= clip_.top && y < clip_.bottom) {
                x0 = std::max<int64_t>(x0, clip_.left);
                x1 = std::min<int64_t>(x1, clip_.right);
                if (x0 < x1)
                    spans.push_back({static_cast<int32_t>(y), static_cast<int32_t>(x0), static_cast<int32_t>(x1)});
            }
        };
        row(t, l, r);
        row(b - 1, l, r);
        for (int64_t y = std::max<int64_t>(t + 1, clip_.top); y < std::min<int64_t>(b - 1, clip_.bottom); ++y) {
            row(y, l, l + 1);
            row(y, r - 1, r);
        }
        paint_merged(spans, pen_.colour.entry);
        return;
    }
    PointF corners[4] = {{static_cast<double>(l), static_cast<double>(t)},
                         {static_cast<double>(r - 1), static_cast<double>(t)},
                         {static_cast<double>(r - 1), static_cast<double>(b - 1)},
                         {static_cast<double>(l), static_cast<double>(b - 1)}};
    stroke_points(corners, 4, true);
}

void Raster::ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Normalise(left, top, right, bottom);
    if (right - static_cast<int64_t>(left) < 1 || bottom - static_cast<int64_t>(top) < 1) return;
    bool thin = !pen_.null && pen_.width <= 1;
    if (pen_.null) {
        if (!brush_.null) {
            std::vector<Span> spans;
            EllipseSpans(left, top, right - 1, bottom - 1, clip_, spans);
            paint_merged(spans, brush_.colour.entry);
        }
        return;
    }
    EllipseGeometry g = GeometryOf(left, top, right, bottom);
    if (thin) {
        // The outline is the ring of region pixels that have a 4-neighbour outside the region.
        int64_t first = std::max<int64_t>(top, clip_.top), last = std::min<int64_t>(bottom, clip_.bottom);
        std::vector<Span> outline, inside;
        for (int64_t y = first; y < last; ++y) {
            double lo, hi;
            if (!EllipseRow(g, static_cast<double>(y), lo, hi)) continue;
            // Interior: both horizontal neighbours in the row and the pixels above and below in theirs.
            double ilo = lo + 1, ihi = hi - 1, alo, ahi, blo, bhi;
            if (EllipseRow(g, static_cast<double>(y - 1), alo, ahi) && EllipseRow(g, static_cast<double>(y + 1), blo, bhi)) {
                ilo = std::max({ilo, alo, blo});
                ihi = std::min({ihi, ahi, bhi});
            } else {
                ilo = hi + 1;
                ihi = hi;
            }
            double left_end = ilo <= ihi ? ilo - 1 : hi, right_start = ilo <= ihi ? ihi + 1 : hi + 1;
            auto add = [&](std::vector<Span>& v, double a, double b) {
                a = std::max(a, static_cast<double>(clip_.left));
                b = std::min(b, static_cast<double>(clip_.right) - 1);
                if (a <= b) v.push_back({static_cast<int32_t>(y), static_cast<int32_t>(a), static_cast<int32_t>(b) + 1});
            };
            add(outline, lo, left_end);
            add(outline, right_start, hi);
            add(inside, left_end + 1, right_start - 1);
        }
        if (!brush_.null) paint_merged(inside, brush_.colour.entry);
        paint_merged(outline, pen_.colour.entry);
        return;
    }
    if (!brush_.null) {
        std::vector<Span> spans;
        EllipseSpans(left, top, right, bottom, clip_, spans);
        paint_merged(spans, brush_.colour.entry);
    }
    double perimeter = 2 * 3.14159265358979 * std::sqrt((g.a * g.a + g.b * g.b) / 2);
    int n = static_cast<int>(std::clamp(std::ceil(perimeter / 4), 16.0, static_cast<double>(kMaxEllipseSegments)));
    std::vector<PointF> ring(n);
    for (int i = 0; i < n; ++i) {
        double th = 2 * 3.14159265358979 * i / n;
        ring[i] = {g.cx + g.a * std::cos(th), g.cy + g.b * std::sin(th)};
    }
    stroke_points(ring.data(), n, true);
}

template <class Sample>
void Raster::copy_mapped(int64_t d0x, int64_t d0y, int64_t dw, int64_t dh, bool mirror_x, bool mirror_y,
                         int64_t s0x, int64_t s0y, int64_t sw, int64_t sh, int64_t src_w, int64_t src_h, bool same,
                         Sample sample) {
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    int64_t x_first = std::max<int64_t>(d0x, clip_.left), x_end = std::min<int64_t>(d0x + dw, clip_.right);
    int64_t y_first = std::max<int64_t>(d0y, clip_.top), y_end = std::min<int64_t>(d0y + dh, clip_.bottom);
    if (x_first >= x_end || y_first >= y_end) return;
    size_t cols = static_cast<size_t>(x_end - x_first), rows = static_cast<size_t>(y_end - y_first);
    // Source column of every destination column; -1 where it falls outside the source.
    std::vector<int32_t> col_map(cols);
    bool all_columns = true;
    for (size_t i = 0; i < cols; ++i) {
        int64_t sx = s0x + MapIndex(x_first + static_cast<int64_t>(i) - d0x, dw, sw, mirror_x);
        bool ok = sx >= 0 && sx < src_w;
        col_map[i] = ok ? static_cast<int32_t>(sx) : -1;
        all_columns = all_columns && ok;
    }
    // A copy within one raster reads everything before writing anything.
    std::vector<uint8_t> staged;
    if (same) staged.resize(cols * rows);
    std::vector<uint8_t> line(cols);
    for (int pass = same ? 0 : 1; pass < 2; ++pass) {
        for (size_t j = 0; j < rows; ++j) {
            int64_t y = y_first + static_cast<int64_t>(j);
            int64_t srow = s0y + MapIndex(y - d0y, dh, sh, mirror_y);
            if (srow < 0 || srow >= src_h) continue;
            uint8_t* drow = pixels_.data() + static_cast<size_t>(y) * width_ + x_first;
            const uint8_t* mask =
                clip_mask_.empty() ? nullptr : mask_at(static_cast<int32_t>(x_first), static_cast<int32_t>(y));
            if (!same && all_columns && !mask) {  // straight into the destination
                sample.row(srow, col_map.data(), cols, drow);
                continue;
            }
            uint8_t* values = same ? staged.data() + j * cols : line.data();
            if (pass == 0 || !same) {
                if (all_columns)
                    sample.row(srow, col_map.data(), cols, values);
                else
                    for (size_t i = 0; i < cols; ++i)
                        if (col_map[i] >= 0) sample.row(srow, &col_map[i], 1, values + i);
                if (pass == 0) continue;
            }
            if (all_columns && !mask) {
                std::memcpy(drow, values, cols);
            } else {
                for (size_t i = 0; i < cols; ++i)
                    if (col_map[i] >= 0 && (!mask || mask[i])) drow[i] = values[i];
            }
        }
    }
}

namespace {
// Reads mapped source pixels of one row: raster entries as they are.
struct EntrySource {
    const uint8_t* pixels;
    int64_t stride;
    void row(int64_t y, const int32_t* __restrict cols, size_t n, uint8_t* __restrict out) const {
        const uint8_t* __restrict src = pixels + y * stride;
        for (size_t i = 0; i < n; ++i) out[i] = src[cols[i]];
    }
};

// Index-image pixels (bottom row first) as device entries.
struct IndexSource {
    const uint8_t* bits;
    int64_t stride, rows;
    void row(int64_t y, const int32_t* cols, size_t n, uint8_t* out) const {
        const uint8_t* src = bits + (rows - 1 - y) * stride;
        for (size_t i = 0; i < n; ++i) out[i] = EntryOfIndexPixel(src[cols[i]]);
    }
};
}  // namespace

void Raster::stretch_blt(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const Raster& src, int32_t sx, int32_t sy,
                         int32_t sw, int32_t sh) {
    Extent ex = ExtentOf(dx, dw), ey = ExtentOf(dy, dh), sxe = ExtentOf(sx, sw), sye = ExtentOf(sy, sh);
    const uint8_t* sp = src.pixels_.data();
    int64_t sstride = src.width_;
    copy_mapped(ex.start, ey.start, ex.size, ey.size, ex.reversed != sxe.reversed, ey.reversed != sye.reversed,
                sxe.start, sye.start, sxe.size, sye.size, src.width_, src.height_, &src == this,
                EntrySource{sp, sstride});
}

void Raster::bit_blt(int32_t dx, int32_t dy, int32_t w, int32_t h, const Raster& src, int32_t sx, int32_t sy) {
    Extent ex = ExtentOf(dx, w), ey = ExtentOf(dy, h);
    int64_t s0x = static_cast<int64_t>(sx) + (ex.start - dx), s0y = static_cast<int64_t>(sy) + (ey.start - dy);
    const uint8_t* sp = src.pixels_.data();
    int64_t sstride = src.width_;
    copy_mapped(ex.start, ey.start, ex.size, ey.size, false, false, s0x, s0y, ex.size, ey.size, src.width_,
                src.height_, &src == this,
                EntrySource{sp, sstride});
}

void Raster::put_index_bits(int32_t dx, int32_t dy, const uint8_t* bits, int32_t width, int32_t height,
                            int32_t stride) {
    stretch_index_bits(dx, dy, width, height, bits, width, height, stride, 0, 0, width, height);
}

void Raster::stretch_index_bits(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const uint8_t* bits, int32_t width,
                                int32_t height, int32_t stride, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    if (!bits || width <= 0 || height <= 0 || stride < width) return;
    Extent ex = ExtentOf(dx, dw), ey = ExtentOf(dy, dh), sxe = ExtentOf(sx, sw), sye = ExtentOf(sy, sh);
    int64_t rows = height;
    copy_mapped(ex.start, ey.start, ex.size, ey.size, ex.reversed != sxe.reversed, ey.reversed != sye.reversed,
                sxe.start, sye.start, sxe.size, sye.size, width, height, false,
                IndexSource{bits, stride, rows});
}

uint8_t Raster::get_pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kEntryBlack;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

}  // namespace mandra
