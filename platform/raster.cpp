#include "platform/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mandra {
namespace {

// Wide pens and ellipse rows sample a hair below and right of the pixel position, so that a figure
// edge running exactly through pixel positions includes one side only.
constexpr double kSampleBias = 1.0 / 64.0;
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

// Adds [ceil(a - bias), floor(b - bias)] of row y, limited to the columns of bounds.
void AddBiasedInterval(std::vector<Span>& out, int32_t y, double a, double b, const Rect& bounds) {
    double lo = std::ceil(a - kSampleBias);
    double hi = std::floor(b - kSampleBias) + 1.0;
    lo = std::max(lo, static_cast<double>(bounds.left));
    hi = std::min(hi, static_cast<double>(bounds.right));
    if (lo < hi) out.push_back({y, static_cast<int32_t>(lo), static_cast<int32_t>(hi)});
}

// Interval of x with lo <= c * x + d <= hi; false when empty.
bool SolveLinear(double c, double d, double lo, double hi, double& xa, double& xb) {
    if (std::fabs(c) < 1e-12) {
        if (d < lo || d > hi) return false;
        xa = -1e300;
        xb = 1e300;
        return true;
    }
    double p = (lo - d) / c, q = (hi - d) / c;
    xa = std::min(p, q);
    xb = std::max(p, q);
    return true;
}

// Rows of the round-ended segment (a, b) of radius r: every sample point within r of the segment.
void CapsuleSpans(PointF a, PointF b, double r, const Rect& bounds, std::vector<Span>& out) {
    double ymin = std::min(a.y, b.y) - r, ymax = std::max(a.y, b.y) + r;
    double first = std::max(std::ceil(ymin - kSampleBias), static_cast<double>(bounds.top));
    double last = std::min(std::floor(ymax - kSampleBias), static_cast<double>(bounds.bottom) - 1.0);
    if (first > last) return;
    double dx = b.x - a.x, dy = b.y - a.y;
    double len = std::hypot(dx, dy);
    double ux = len > 0 ? dx / len : 0, uy = len > 0 ? dy / len : 0;
    for (double yr = first; yr <= last; yr += 1.0) {
        double py = yr + kSampleBias;
        double lo = 1e300, hi = -1e300;
        for (const PointF& c : {a, b}) {
            double e = py - c.y;
            if (std::fabs(e) <= r) {
                double h = std::sqrt(r * r - e * e);
                lo = std::min(lo, c.x - h);
                hi = std::max(hi, c.x + h);
            }
        }
        if (len > 0) {
            double a1, b1, a2, b2;
            // Along the segment: 0 <= (p - a) . u <= len; across it: |(p - a) . n| <= r with n = (-uy, ux).
            if (SolveLinear(ux, (py - a.y) * uy - a.x * ux, 0, len, a1, b1) &&
                SolveLinear(-uy, (py - a.y) * ux + a.x * uy, -r, r, a2, b2)) {
                double s = std::max(a1, a2), t = std::min(b1, b2);
                if (s <= t) {
                    lo = std::min(lo, s);
                    hi = std::max(hi, t);
                }
            }
        }
        if (lo <= hi) AddBiasedInterval(out, static_cast<int32_t>(yr), lo, hi, bounds);
    }
}

struct Edge {
    double x0, y0, x1, y1;  // y0 < y1
};

void AddEdges(const PointF* pts, int count, std::vector<Edge>& edges) {
    for (int i = 0; i < count; ++i) {
        PointF p = pts[i], q = pts[(i + 1) % count];
        if (p.y == q.y) continue;
        if (p.y < q.y)
            edges.push_back({p.x, p.y, q.x, q.y});
        else
            edges.push_back({q.x, q.y, p.x, p.y});
    }
}

// Alternate-rule fill of edges: pixel (x, y) is inside when an odd number of edges with
// y0 <= y < y1 cross row y at or left of x (left edges included, right edges excluded).
void EdgeSpans(std::vector<Edge>& edges, const Rect& bounds, std::vector<Span>& out) {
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
    std::vector<const Edge*> active;
    std::vector<double> xs;
    size_t next = 0;
    for (double yr = first; yr <= last; yr += 1.0) {
        while (next < edges.size() && edges[next].y0 <= yr) active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [yr](const Edge* e) { return e->y1 <= yr; }),
                     active.end());
        xs.clear();
        for (const Edge* e : active) {
            if (e->y0 > yr) continue;
            xs.push_back(e->x0 + (yr - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            double lo = std::max(std::ceil(xs[i]), static_cast<double>(bounds.left));
            double hi = std::min(std::ceil(xs[i + 1]), static_cast<double>(bounds.right));
            if (lo < hi) out.push_back({static_cast<int32_t>(yr), static_cast<int32_t>(lo), static_cast<int32_t>(hi)});
        }
    }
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
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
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
    clip_mask_.shrink_to_fit();
}

void Raster::intersect_clip_rect(const Rect& r) {
    Rect n = r;
    Normalise(n.left, n.top, n.right, n.bottom);
    clip_ = Intersect(clip_, n);
}

bool Raster::writable(int32_t x, int32_t y) const {
    if (x < clip_.left || x >= clip_.right || y < clip_.top || y >= clip_.bottom) return false;
    return clip_mask_.empty() || clip_mask_[static_cast<size_t>(y) * width_ + x] != 0;
}

void Raster::intersect_clip_spans(std::vector<Span>& spans) {
    MergeSpans(spans);
    std::vector<uint8_t> mask(static_cast<size_t>(width_) * height_, 0);
    for (const Span& s : spans) {
        if (s.y < 0 || s.y >= height_) continue;
        int32_t x0 = std::max(s.x0, 0), x1 = std::min(s.x1, width_);
        if (x0 < x1) std::memset(&mask[static_cast<size_t>(s.y) * width_ + x0], 1, x1 - x0);
    }
    if (!clip_mask_.empty())
        for (size_t i = 0; i < mask.size(); ++i) mask[i] &= clip_mask_[i];
    clip_mask_.swap(mask);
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

void Raster::paint_span(int32_t y, int64_t x0, int64_t x1, uint8_t entry) {
    if (y < clip_.top || y >= clip_.bottom) return;
    x0 = std::max<int64_t>(x0, clip_.left);
    x1 = std::min<int64_t>(x1, clip_.right);
    if (x0 >= x1) return;
    uint8_t* row = pixels_.data() + static_cast<size_t>(y) * width_;
    const uint8_t* mask = clip_mask_.empty() ? nullptr : clip_mask_.data() + static_cast<size_t>(y) * width_;
    if (rop2_ == Rop2::Not) {
        for (int64_t x = x0; x < x1; ++x)
            if (!mask || mask[x]) row[x] = static_cast<uint8_t>(255 - row[x]);
    } else if (!mask) {
        std::memset(row + x0, entry, static_cast<size_t>(x1 - x0));
    } else {
        for (int64_t x = x0; x < x1; ++x)
            if (mask[x]) row[x] = entry;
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

void Raster::plot(int32_t x, int32_t y, uint8_t entry) {
    if (!writable(x, y)) return;
    uint8_t& p = pixels_[static_cast<size_t>(y) * width_ + x];
    p = rop2_ == Rop2::Not ? static_cast<uint8_t>(255 - p) : entry;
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

void Raster::thin_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t entry) {
    if (EmptyRect(clip_)) return;
    int64_t dx = static_cast<int64_t>(x2) - x1, dy = static_cast<int64_t>(y2) - y1;
    bool x_major = std::llabs(dx) >= std::llabs(dy);
    int64_t major = x_major ? dx : dy;
    if (major == 0) return;
    // Only the steps whose major coordinate lies inside the clip are walked.
    int64_t lo = x_major ? clip_.left : clip_.top, hi = (x_major ? clip_.right : clip_.bottom) - 1;
    int64_t start = x_major ? x1 : y1;
    int64_t first, last;
    if (major > 0) {
        first = lo - start;
        last = hi - start;
    } else {
        first = start - hi;
        last = start - lo;
    }
    int64_t minor_lo = x_major ? clip_.top : clip_.left, minor_hi = (x_major ? clip_.bottom : clip_.right) - 1;
    bool seen = false;
    WalkLine(x1, y1, x2, y2, first, last, [&](int64_t x, int64_t y) {
        int64_t m = x_major ? y : x;
        if (m < minor_lo || m > minor_hi) return !seen;  // stop once the line has left the clip
        seen = true;
        plot(static_cast<int32_t>(x), static_cast<int32_t>(y), entry);
        return true;
    });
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
    std::vector<Span> spans;
    if (count == 1) CapsuleSpans(pts[0], pts[0], r, clip_, spans);
    for (int i = 0; i + 1 < count; ++i) CapsuleSpans(pts[i], pts[i + 1], r, clip_, spans);
    if (closed && count > 2) CapsuleSpans(pts[count - 1], pts[0], r, clip_, spans);
    paint_merged(spans, pen_.colour.entry);
}

namespace {
std::vector<PointF> ToReal(const Point* pts, int count) {
    std::vector<PointF> f(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i) f[i] = {static_cast<double>(pts[i].x), static_cast<double>(pts[i].y)};
    return f;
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
    std::vector<PointF> f = ToReal(pts, count);
    stroke_points(f.data(), count, false);
}

void Raster::polygon(const Point* pts, int count) {
    if (!pts || count < 2) return;
    std::vector<PointF> f = ToReal(pts, count);
    if (!brush_.null && count >= 3) {
        std::vector<Span> spans;
        PolygonSpans(f.data(), count, clip_, spans);
        paint_merged(spans, brush_.colour.entry);
    }
    stroke_points(f.data(), count, true);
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
    std::vector<int64_t> col_map(cols);
    for (size_t i = 0; i < cols; ++i)
        col_map[i] = s0x + MapIndex(x_first + static_cast<int64_t>(i) - d0x, dw, sw, mirror_x);
    // A copy within one raster reads everything before writing anything.
    std::vector<int16_t> staged;
    if (same) staged.resize(cols * rows);
    for (int pass = same ? 0 : 1; pass < 2; ++pass) {
        for (size_t j = 0; j < rows; ++j) {
            int64_t y = y_first + static_cast<int64_t>(j);
            int64_t srow = s0y + MapIndex(y - d0y, dh, sh, mirror_y);
            bool row_ok = srow >= 0 && srow < src_h;
            uint8_t* drow = pixels_.data() + static_cast<size_t>(y) * width_;
            const uint8_t* mask = clip_mask_.empty() ? nullptr : clip_mask_.data() + static_cast<size_t>(y) * width_;
            for (size_t i = 0; i < cols; ++i) {
                int64_t sx = col_map[i];
                int16_t v = -1;
                if (pass == 0 || !same) v = (row_ok && sx >= 0 && sx < src_w) ? sample(sx, srow) : int16_t(-1);
                if (pass == 0) {
                    staged[j * cols + i] = v;
                    continue;
                }
                if (same) v = staged[j * cols + i];
                int64_t x = x_first + static_cast<int64_t>(i);
                if (v >= 0 && (!mask || mask[x])) drow[x] = static_cast<uint8_t>(v);
            }
        }
    }
}

void Raster::stretch_blt(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const Raster& src, int32_t sx, int32_t sy,
                         int32_t sw, int32_t sh) {
    Extent ex = ExtentOf(dx, dw), ey = ExtentOf(dy, dh), sxe = ExtentOf(sx, sw), sye = ExtentOf(sy, sh);
    const uint8_t* sp = src.pixels_.data();
    int64_t sstride = src.width_;
    copy_mapped(ex.start, ey.start, ex.size, ey.size, ex.reversed != sxe.reversed, ey.reversed != sye.reversed,
                sxe.start, sye.start, sxe.size, sye.size, src.width_, src.height_, &src == this,
                [sp, sstride](int64_t x, int64_t y) { return static_cast<int16_t>(sp[y * sstride + x]); });
}

void Raster::bit_blt(int32_t dx, int32_t dy, int32_t w, int32_t h, const Raster& src, int32_t sx, int32_t sy) {
    Extent ex = ExtentOf(dx, w), ey = ExtentOf(dy, h);
    int64_t s0x = static_cast<int64_t>(sx) + (ex.start - dx), s0y = static_cast<int64_t>(sy) + (ey.start - dy);
    const uint8_t* sp = src.pixels_.data();
    int64_t sstride = src.width_;
    copy_mapped(ex.start, ey.start, ex.size, ey.size, false, false, s0x, s0y, ex.size, ey.size, src.width_,
                src.height_, &src == this,
                [sp, sstride](int64_t x, int64_t y) { return static_cast<int16_t>(sp[y * sstride + x]); });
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
                [bits, stride, rows](int64_t x, int64_t y) {
                    return static_cast<int16_t>(EntryOfIndexPixel(bits[(rows - 1 - y) * stride + x]));
                });
}

uint8_t Raster::get_pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kEntryBlack;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

}  // namespace mandra
