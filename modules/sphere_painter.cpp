#include "modules/sphere_painter.h"

#include <algorithm>
#include <cmath>

namespace mandra {

namespace {

int32_t ColourOfStep(int64_t base, int64_t m) {
    const int64_t c = (base + m) % kAnimatedIndexCount;
    return static_cast<int32_t>(c < 0 ? c + kAnimatedIndexCount : c);
}

// Coordinates of a damaged call (huge centre or size) are saturated; the raster clips the rest.
int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The steps that can show on the surface. A ring or square step whose next step still covers the
// whole surface is painted over completely, and a stripe off the surface shows nothing, so a huge
// sprite costs no more than one that fills the surface.
struct StepRange {
    int64_t first, last;
};
StepRange VisibleSteps(const FrameSurface& s, int64_t cx, int64_t cy, int64_t half, int32_t type) {
    const int64_t w = s.width(), h = s.height();
    StepRange r{0, half + 1};
    auto floor_div = [](int64_t a, int64_t b) { return static_cast<int64_t>(std::floor(static_cast<double>(a) / b)); };
    if (type == kSpriteVerticalStripes || type == kSpriteHorizontalStripes) {
        const int64_t c = type == kSpriteVerticalStripes ? cx : cy;
        const int64_t extent = type == kSpriteVerticalStripes ? w : h;
        // Bar m covers c + 3m - half - 2 .. c + 3m - half (three pixels).
        r.first = std::max<int64_t>(r.first, floor_div(half - c - 1, 3) - 1);
        r.last = std::min<int64_t>(r.last, floor_div(extent - c + half + 2, 3) + 1);
    } else {
        const double dx = static_cast<double>(std::max(std::llabs(cx), std::llabs(w - cx)));
        const double dy = static_cast<double>(std::max(std::llabs(cy), std::llabs(h - cy)));
        const int64_t enough = static_cast<int64_t>(std::ceil(std::sqrt(dx * dx + dy * dy))) + 2;
        r.first = std::max<int64_t>(r.first, half + 1 - enough);
    }
    return r;
}

}  // namespace

void PaintSphereSprite(FrameSurface& surface, int32_t x, int32_t y, int32_t size, int32_t colour_base, int32_t type) {
    if (size <= 0) {
        surface.select_pen(Pen::StockBlack());
        surface.select_brush(Brush::StockBlack());
        return;
    }
    if (type < 0 || type >= kSphereSpriteTypes) type = kSpriteDisc;
    const int64_t half = size / 2;
    const int64_t cx = x, cy = y;
    surface.select_pen(Pen::Null());
    const StepRange steps = VisibleSteps(surface, cx, cy, half, type);
    for (int64_t m = steps.first; m <= steps.last; ++m) {
        surface.select_brush(Brush::Solid(Colour::Index(ColourOfStep(colour_base, m))));
        const int64_t reach = half + 1 - m;
        switch (type) {
            case kSpriteSquare:
                surface.rectangle(Sat(cx - reach), Sat(cy - reach), Sat(cx + reach), Sat(cy + reach));
                break;
            case kSpriteVerticalStripes:
                surface.rectangle(Sat(cx + 3 * m - half - 2), Sat(cy - half - 2), Sat(cx + 3 * m - half + 2),
                                  Sat(cy + half + 2));
                break;
            case kSpriteHorizontalStripes:
                surface.rectangle(Sat(cx - half - 2), Sat(cy + 3 * m - half - 2), Sat(cx + half + 2),
                                  Sat(cy + 3 * m - half + 2));
                break;
            default:
                surface.ellipse(Sat(cx - reach), Sat(cy - reach), Sat(cx + reach), Sat(cy + reach));
                break;
        }
    }
    surface.select_pen(Pen::StockBlack());
    surface.select_brush(Brush::StockBlack());
}

}  // namespace mandra
