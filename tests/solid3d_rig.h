// Shared checks of the Cube and Star tests, on top of the line-art rig.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "core/control.h"
#include "module_rig.h"

namespace mandra::solid3d_rig {

using module_rig::Rig;

// The device entries present in the picture, black left out.
inline std::set<int> EntriesOnSurface(const Rig& r) {
    std::set<int> out;
    for (uint8_t e : r.Pixels()) {
        if (e != 0) out.insert(e);
    }
    return out;
}

// Every lit pixel of the region has a lit pixel within `slack` of its image under map, and the
// region is not empty. The region should hold only pixels whose images lie in it too, away from
// the frame's edges, where a figure and its image are cut differently.
template <typename Map, typename Region>
void ExpectLitPixelsMapOntoLit(const Rig& r, Map&& map, Region&& region, int slack, const char* what) {
    const FrameSurface& s = *r.surface;
    int lit = 0, missing = 0;
    for (int32_t y = 0; y < s.height(); ++y) {
        for (int32_t x = 0; x < s.width(); ++x) {
            if (s.get_pixel(x, y) == 0 || !region(Point{x, y})) continue;
            ++lit;
            const Point q = map(Point{x, y});
            bool found = false;
            for (int dy = -slack; dy <= slack && !found; ++dy)
                for (int dx = -slack; dx <= slack && !found; ++dx) found = s.get_pixel(q.x + dx, q.y + dy) != 0;
            missing += !found;
        }
    }
    EXPECT_GT(lit, 20) << what;
    EXPECT_LE(missing, lit / 100) << what << ": " << missing << " of " << lit << " lit pixels have no image";
}
template <typename Map>
void ExpectLitPixelsMapOntoLit(const Rig& r, Map&& map, int slack, const char* what) {
    const int32_t w = r.surface->width(), h = r.surface->height();
    auto inner = [&](Point p) { return p.x > slack && p.y > slack && p.x < w - 1 - slack && p.y < h - 1 - slack; };
    ExpectLitPixelsMapOntoLit(r, map, inner, slack, what);
}
// The pixels within radius of centre.
inline auto Disc(Point centre, double radius) {
    return [=](Point p) { return std::hypot(p.x - centre.x, p.y - centre.y) < radius; };
}

}  // namespace mandra::solid3d_rig
