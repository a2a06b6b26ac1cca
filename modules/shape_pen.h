// The ShapePen stamps nested rotating polygons at points and along lines (Cyclic, Star, Wander,
// Whip). A shape has up to three nesting levels (0 outermost): level L is a regular polygon of
// sides[L] vertices at distance size[L] from its centre, turned by phase[L]; every level above
// the innermost drawn one (depth) only places the next level at each of its vertices. The
// innermost level is drawn as a filled polygon, a line (2 sides) or a dot (fewer than 2 sides).
//
// Use per frame:
//     ShapePenSelect(pen, Colour::Index(colour));   // or Colour::Black() when erasing
//     ShapePenLine(pen, x1, y1, x2, y2);             // or ShapePenStamp(pen, x, y)
//     ShapePenRelease(pen);
// and between frames the module advances pen.phase[k] by pen.rate[k] itself.
//
// The "Type" control (0..17) picks the design: fill = (type mod 9) mod 3 (0 filled with a black
// outline, 1 filled in the colour, 2 outline only), depth = (type mod 9) div 3. Types 0..8 derive
// levels 1 and 2 from level 0 (random proportions); types 9..17 take each level from its own
// "(2)" and "(3)" controls. A shape whose innermost level has 2 sides is drawn as lines.
//
// Plain data: the pen may be copied (modules keep it in their per-frame records); it does not
// own the surface. Drawing is on the render thread only.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/frame_surface.h"
#include "modules/tiling.h"

namespace mandra {

struct EngineContext;

constexpr int kShapeLevels = 3;

// The shape controls of the modules that draw with a ShapePen.
constexpr int kSlotShapeType = 20;
constexpr int kSlotDiameter = 21;
constexpr int kSlotRotation = 22;
constexpr int kSlotSides = 23;
constexpr int kSlotDiameter2 = 24;
constexpr int kSlotRotation2 = 25;
constexpr int kSlotSides2 = 26;
constexpr int kSlotDiameter3 = 27;
constexpr int kSlotRotation3 = 28;
constexpr int kSlotSides3 = 29;
// A "Rotation" control value times this is the pen's rate in radians per step.
constexpr float kRotationToRate = 0.007f;
constexpr int32_t kLongestStampedLine = 1 << 16;
constexpr int32_t kMaxShapeSides = 10;

struct ShapePen {
    float size[kShapeLevels];   // centre-to-vertex distance per level
    float phase[kShapeLevels];  // current angle per level, radians
    float rate[kShapeLevels];   // angle added per step, radians
    uint8_t sides[kShapeLevels];
    int32_t spacing;  // along a line a shape is stamped at every (spacing + 1)-th pixel
    int32_t counter;  // position within the spacing period
    FrameSurface* surface;
    // The run's running flag (null: always running): a stamped line or stamp stops drawing once
    // the run is told to stop, so that a long frame does not hold the saver's end.
    const std::atomic<int32_t>* running;
    uint8_t fill;   // 0 filled, black outline; 1 filled, outline in the colour; 2 outline only
    uint8_t depth;  // innermost level drawn: 0, 1 or 2
};

// Sets the pen up from the module's controls; draws five numbers from the shared random generator
// (u1 and u2 for the derived proportions, then one phase per level). sides are kept within 1..10,
// the limits of every "Sides" control (a stamp draws up to sides^3 shapes, so a damaged value
// would stall the frame); a surface of nullptr makes a pen that draws nothing.
void ShapePenInit(EngineContext& ctx, ShapePen& pen, FrameSurface* surface, const int32_t (&sides)[kShapeLevels],
                  int32_t type, int32_t spacing, const int32_t (&size)[kShapeLevels],
                  const float (&rate)[kShapeLevels]);

// Selects the pen (and brush) for one colour: a dot pen as wide as the innermost size when the
// innermost level has fewer than 2 sides, else a one-pixel pen and the brush of the fill.
void ShapePenSelect(ShapePen& pen, Colour colour);
// Selects the stock black pen and brush back.
void ShapePenRelease(ShapePen& pen);

// One nested shape centred at (x, y).
void ShapePenStamp(ShapePen& pen, int32_t x, int32_t y);

// A line of shapes from (x2, y2) towards (x1, y1), (x1, y1) itself not visited, one shape every
// (spacing + 1) pixels; the shapes turn by about the pen's rates in total along the line, whatever
// its length. The pen comes back as it was. Plain dots (fewer than 2 sides at depth 0) draw one wide
// straight line instead. Identical ends still draw: x1 is moved one pixel. A stamped line longer
// than kLongestStampedLine pixels (ends thrown far off by a projection) stamps nothing.
void ShapePenLine(ShapePen& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The tiled stamped line (Wander, Star): a copy of the pen with its rates divided by
// (columns + rows) / 2 (integer halving, then float division), both ends scaled by the tiling and
// placed in every tile the Tile Type draws, then ShapePenLine(copy, end1, end2) there, unclipped.
// The pen itself is not changed.
void ShapePenTiledLine(const ShapePen& pen, const TileGrid& grid, Point end1, Point end2);

// The vertices of level `level` of a shape centred at (x, y): n = sides[level] points
// (x + trunc(sin(a_i + phase) * size), y + trunc(cos(a_i + phase) * size)), a_i = i * 2 pi / n.
// Returns n (out must hold 255 points).
int ShapePenVertices(const ShapePen& pen, int level, int32_t x, int32_t y, Point* out);
// The same vertices relative to the centre, (trunc(sin(a_i + phase) * size), trunc(cos(...) * size)):
// within one stamp they are alike for every shape of a level. Returns n (out must hold 255 points).
int ShapePenOffsets(const ShapePen& pen, int level, Point* out);
// Offset i (0 <= i < sides[level]) of the same.
Point ShapePenOffset(const ShapePen& pen, int level, int i);
// (x, y) moved by an offset, saturated to the 32-bit range.
Point ShapePenPlace(int32_t x, int32_t y, Point offset);

}  // namespace mandra
