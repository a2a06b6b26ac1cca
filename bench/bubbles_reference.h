// The drawing of the example plug-in examples/plugins/bubbles.c, written as a built-in module
// would draw it (straight on the frame surface), to weigh what the plug-in's call path costs.
#pragma once
#include <cstdint>

#include "core/frame_surface.h"

namespace mandra {

struct BubblesReference {
    uint32_t seed = 20261218u;
    uint32_t colour = 0;
    uint32_t next() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFFu;
    }
};

inline void DrawBubblesReference(FrameSurface& s, BubblesReference& b, int32_t w, int32_t h, int32_t count,
                                 int32_t size) {
    s.select_pen(Pen::Null());
    for (int32_t i = 0; i < count; ++i) {
        const int32_t r = 1 + static_cast<int32_t>(b.next() % static_cast<uint32_t>(size)) / 2;
        const int32_t x = static_cast<int32_t>(b.next() % static_cast<uint32_t>(w));
        const int32_t y = static_cast<int32_t>(b.next() % static_cast<uint32_t>(h));
        s.select_brush(Brush::Solid(Colour::Index(static_cast<int>(b.colour))));
        b.colour = (b.colour + 1) % 236u;
        s.ellipse(x - r, y - r, x + r, y + r);
    }
}

}  // namespace mandra
