// The sprite painter of the Sphere module, also used on its own by the Effect module's Blocks:
// one sprite of runs of consecutive animated colours, painted with the null pen and solid brushes.
//
//   PaintSphereSprite(surface, x, y, size, colour_base, kSpriteDisc);
//
// With half = size / 2, step m = 0, 1, ..., half + 1 fills its shape in animated colour
// (colour_base + m) mod 236, each step over the ones before:
//   disc     the circle inside the square (x - (half + 1) + m, y - (half + 1) + m) ..
//            (x + (half + 1) - m, y + (half + 1) - m): rings closing in on the centre;
//   square   that square itself;
//   vertical a bar from x + 3m - half - 2 to x + 3m - half + 2 over y - half - 2 .. y + half + 2:
//   stripes  overlapping bars, so each colour shows three pixels wide;
//   horizontal stripes the same with x and y exchanged.
// Fills keep GDI's null-pen rule (one pixel short on the right and bottom) and the surface's clip.
// The stock black pen and brush are selected afterwards.
#pragma once
#include <cstdint>

#include "core/frame_surface.h"

namespace mandra {

enum SphereSpriteType : int32_t {
    kSpriteDisc = 0,
    kSpriteSquare = 1,
    kSpriteVerticalStripes = 2,
    kSpriteHorizontalStripes = 3,
};
constexpr int32_t kSphereSpriteTypes = 4;

// A size of 0 or less paints nothing; a type outside 0..3 paints discs. Any centre and colour
// base are accepted (the colour is taken modulo 236).
void PaintSphereSprite(FrameSurface& surface, int32_t x, int32_t y, int32_t size, int32_t colour_base, int32_t type);

}  // namespace mandra
