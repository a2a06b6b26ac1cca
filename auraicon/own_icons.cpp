/*
 * Paints the numbered icons from geometry rather than from stored pictures. Shapes are functions
 * in a unit square that are negative inside and positive outside, and joining shapes means taking
 * the smallest value. DrawOwnIcon cuts each pixel into samples, SampleAt decides for each one
 * between nothing, the tile, its rim and the white figure, and the average gives smooth edges. A
 * new icon needs its own case for the figure and for the colours, and must also pass the id test
 * in DrawOwnIcon.
 */
#include "auraicon/own_icons.h"

#include <algorithm>
#include <cmath>

#include "auraicon/icon_files.h"

namespace mandra {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Gives 16 samples a pixel, so alpha along an edge moves in steps of one sixteenth.
constexpr int kSubsamples = 4;  // per axis

// Components run from 0 to 1, and the colour is not multiplied by alpha.
struct Rgba { double r, g, b, a; };

struct Style {
    Rgba top, bottom;  // the tile's gradient
};

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Signed distances in the unit square (x right, y down); negative inside.
double RoundedBox(double x, double y, double cx, double cy, double hw, double hh, double r) {
    // Measures from the box shrunk by r, then takes r off again, which rounds the corners. For a
    // centred box of half width 0.46 and r = 0.2, the centre gives -0.26 - 0.2 = -0.46, the
    // distance to the side.
    const double qx = std::fabs(x - cx) - hw + r, qy = std::fabs(y - cy) - hh + r;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}
double Circle(double x, double y, double cx, double cy, double r) { return std::hypot(x - cx, y - cy) - r; }
double Segment(double x, double y, double ax, double ay, double bx, double by, double half_width) {
    const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    // Position of the nearest point along the line, held between its ends, which gives round caps.
    // The two end points must differ, or this divides by zero.
    const double t = Clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
    return std::hypot(px - t * dx, py - t * dy) - half_width;
}
double Ellipse(double x, double y, double cx, double cy, double rx, double ry, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double u = ((x - cx) * c + (y - cy) * s) / rx, v = (-(x - cx) * s + (y - cy) * c) / ry;
    // The sign is exact but the size is only an approximation of the distance. That is enough
    // here, since ellipses are only joined by minimum and tested against zero.
    return (std::hypot(u, v) - 1.0) * std::min(rx, ry);
}
double Triangle(double x, double y, double ax, double ay, double bx, double by, double cx, double cy) {
    auto edge = [&](double px, double py, double qx, double qy) {
        const double ex = qx - px, ey = qy - py;
        return ((x - px) * ey - (y - py) * ex) / std::hypot(ex, ey);
    };
    const double e1 = edge(ax, ay, bx, by), e2 = edge(bx, by, cx, cy), e3 = edge(cx, cy, ax, ay);
    // Inside, the three edge values are all negative for one order of the corners and all positive
    // for the other, so one of the two maxima is negative.
    return std::min(std::max({e1, e2, e3}), std::max({-e1, -e2, -e3}));  // either winding
}

// The white figure on the tile; `stroke` is the half width of lines, at least about a pixel.
double Figure(int32_t id, double x, double y, double stroke) {
    switch (id) {
        case kIconMp3: {  // a pair of joined notes
            const double heads = std::min(Ellipse(x, y, 0.36, 0.68, 0.105, 0.08, -0.4),
                                          Ellipse(x, y, 0.66, 0.61, 0.105, 0.08, -0.4));
            const double stems = std::min(Segment(x, y, 0.445, 0.66, 0.445, 0.27, stroke),
                                          Segment(x, y, 0.745, 0.59, 0.745, 0.21, stroke));
            const double beam = Segment(x, y, 0.445, 0.28, 0.745, 0.22, stroke * 1.6);
            return std::min({heads, stems, beam});
        }
        case kIconWav: {  // one and a half periods of a sine, as a chain of short strokes
            constexpr int kPieces = 48;
            const double amplitude = 0.2;
            // Quick exit for samples the wave cannot touch; 1 simply counts as outside. The margin
            // of two half widths is wider than the stroke itself, so nothing drawn is cut off.
            if (x < 0.2 - 2 * stroke || x > 0.8 + 2 * stroke || std::fabs(y - 0.5) > amplitude + 2 * stroke) return 1;
            // 48 pieces cover an angle of 3 pi. At i = 8 the sine is 1 and y is 0.3, a crest,
            // because y grows downwards.
            auto at = [&](int i) { return 0.5 - amplitude * std::sin(3 * kPi * i / kPieces); };
            double d = 1e9;
            for (int i = 0; i < kPieces; ++i) {
                const double x0 = 0.2 + 0.6 * i / kPieces, x1 = 0.2 + 0.6 * (i + 1) / kPieces;
                // Skips pieces too far to the side to matter. The margin keeps the neighbours
                // whose round caps reach into this column.
                if (x < x0 - 2 * stroke || x > x1 + 2 * stroke) continue;
                d = std::min(d, Segment(x, y, x0, at(i), x1, at(i + 1), stroke));
            }
            return d;
        }
        case kIconPls: {  // a play mark and three lines
            const double mark = Triangle(x, y, 0.22, 0.25, 0.22, 0.45, 0.39, 0.35);
            const double lines = std::min({Segment(x, y, 0.47, 0.35, 0.78, 0.35, stroke),
                                           Segment(x, y, 0.25, 0.55, 0.78, 0.55, stroke),
                                           Segment(x, y, 0.25, 0.73, 0.78, 0.73, stroke)});
            return std::min(mark, lines);
        }
        case kIconM3u: {  // three bullets and three lines
            double d = 1e9;
            for (const double row : {0.31, 0.5, 0.69}) {
                d = std::min({d, Circle(x, y, 0.27, row, stroke * 1.7), Segment(x, y, 0.4, row, 0.78, row, stroke)});
            }
            return d;
        }
        default: {  // a rosette: eight petals round a ring and a centre
            double d = Circle(x, y, 0.5, 0.5, 0.075);
            // The absolute value turns the disc into a ring around its edge: at stroke 0.035 it
            // spans radii 0.142 to 0.198.
            d = std::min(d, std::fabs(Circle(x, y, 0.5, 0.5, 0.17)) - stroke * 0.8);
            for (int i = 0; i < 8; ++i) {
                const double angle = i * kPi / 4;
                // Each petal is turned by its own angle, so its long axis points away from the
                // centre, from 0.165 to 0.335.
                const double cx = 0.5 + 0.25 * std::cos(angle), cy = 0.5 + 0.25 * std::sin(angle);
                d = std::min(d, Ellipse(x, y, cx, cy, 0.085, 0.04, angle));
            }
            return d;
        }
    }
}

Style StyleOf(int32_t id) {
    switch (id) {
        case kIconMp3: return {{0.55, 0.38, 0.95, 1}, {0.33, 0.18, 0.72, 1}};
        case kIconWav: return {{0.20, 0.75, 0.78, 1}, {0.05, 0.47, 0.55, 1}};
        case kIconPls: return {{0.98, 0.63, 0.25, 1}, {0.85, 0.35, 0.10, 1}};
        case kIconM3u: return {{0.45, 0.82, 0.35, 1}, {0.18, 0.56, 0.20, 1}};
        default: return {{0.32, 0.25, 0.62, 1}, {0.10, 0.06, 0.30, 1}};
    }
}

// Over-composites one sample.
Rgba SampleAt(int32_t id, const Style& style, double x, double y, double pixel) {
    // Keeps at least half a pixel free around the tile. At 16 pixels the fixed 0.04 is larger; at
    // 8 pixels half a pixel, 0.0625, takes over.
    const double inset = std::max(0.04, 0.5 * pixel);
    const double tile = RoundedBox(x, y, 0.5, 0.5, 0.5 - inset, 0.5 - inset, 0.2);
    if (tile > 0) return {0, 0, 0, 0};
    const double t = Clamp01((y - inset) / (1 - 2 * inset));
    Rgba c{style.top.r + (style.bottom.r - style.top.r) * t, style.top.g + (style.bottom.g - style.top.g) * t,
           style.top.b + (style.bottom.b - style.top.b) * t, 1};
    // The rim is at least one pixel wide: 0.0625 at size 16, and the fixed 0.025 from size 40 up.
    if (tile > -std::max(0.025, pixel)) {  // a darker rim
        c.r *= 0.7;
        c.g *= 0.7;
        c.b *= 0.7;
    }
    // Below about 21 pixels the line is widened to stay visible: at size 16 the half width is
    // 0.047 instead of 0.035.
    const double stroke = std::max(0.035, 0.75 * pixel);
    // Only the sign of Figure matters, so its coarse values for far samples do no harm.
    if (Figure(id, x, y, stroke) <= 0) c = {1, 1, 1, 1};
    return c;
}

}  // namespace

IconImage DrawOwnIcon(int32_t id, int32_t size) {
    // The range test relies on the four type icons having consecutive numbers; an id outside that
    // run needs its own condition.
    if (id != kIconOther && (id < kIconMp3 || id > kIconM3u)) return {};
    if (size <= 0 || size > kMaxIconSide) return {};
    const Style style = StyleOf(id);
    IconImage icon;
    icon.width = icon.height = size;
    icon.rgba.resize(static_cast<size_t>(size) * size * 4);
    const double pixel = 1.0 / size;
    for (int32_t py = 0; py < size; ++py) {
        for (int32_t px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSubsamples; ++sy) {
                for (int sx = 0; sx < kSubsamples; ++sx) {
                    // Samples sit in the middle of their cells: the first lies 0.125 of a pixel
                    // from the pixel's edge.
                    const double x = (px + (sx + 0.5) / kSubsamples) * pixel;
                    const double y = (py + (sy + 0.5) / kSubsamples) * pixel;
                    const Rgba s = SampleAt(id, style, x, y, pixel);
                    // Summing colour times alpha and dividing by the alpha sum leaves empty
                    // samples out of the colour. With 4 of 16 samples on the tile, the pixel keeps
                    // the tile's colour and gets alpha 64.
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                    a += s.a;
                }
            }
            uint8_t* q = icon.rgba.data() + (static_cast<size_t>(py) * size + px) * 4;
            if (a > 0) {
                q[0] = static_cast<uint8_t>(std::lround(255 * r / a));
                q[1] = static_cast<uint8_t>(std::lround(255 * g / a));
                q[2] = static_cast<uint8_t>(std::lround(255 * b / a));
            }
            q[3] = static_cast<uint8_t>(std::lround(255 * a / (kSubsamples * kSubsamples)));
        }
    }
    return icon;
}

}  // namespace mandra
