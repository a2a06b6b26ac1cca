// Plain drawing types shared by the platform raster and the engine's frame surface.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace mandra {

constexpr int kAnimatedIndexCount = 236;
constexpr uint8_t kEntryBlack = 0;
constexpr uint8_t kEntryWhite = 255;
constexpr uint8_t kFirstAnimatedEntry = 10;
constexpr uint8_t kLastAnimatedEntry = 245;

// A colour reference a module may draw with: animated index n (0..235) or fixed black.
struct Colour {
    uint8_t entry;  // device entry
    static constexpr Colour Index(int n) {
        return Colour{static_cast<uint8_t>(kFirstAnimatedEntry + (n < 0 ? 0 : (n > 235 ? 235 : n)))};
    }
    static constexpr Colour Black() { return Colour{kEntryBlack}; }
};

struct Point {
    int32_t x, y;
};

struct Rect {
    int32_t left, top, right, bottom;  // right and bottom exclusive, as GDI
};

struct PointF {
    double x, y;
};

// Closed figures in real coordinates (glyph outlines), filled with the alternate rule. A pixel is
// inside when its position (x, y) is.
struct Path {
    std::vector<std::vector<PointF>> contours;
    bool empty() const { return contours.empty(); }
};

// 0x00RRGGBB for every device entry.
using ColourTable = std::array<uint32_t, 256>;

enum class Rop2 { CopyPen, Not };         // R2_COPYPEN, R2_NOT (complements the pixels: e -> 255 - e)
enum class StretchMode { ColorOnColor };  // COLORONCOLOR (deletes rows and columns)
enum class PatRop { Blackness, DstInvert };

struct Pen {
    int32_t width = 1;  // 0 and 1: one pixel; wider: round ends and joins
    Colour colour = Colour::Black();
    bool null = false;
    static Pen Solid(int32_t width, Colour c) { return Pen{width, c, false}; }
    static Pen Null() { return Pen{1, Colour::Black(), true}; }
    static Pen StockBlack() { return Pen{1, Colour::Black(), false}; }
};

struct Brush {
    Colour colour = Colour::Black();
    bool null = false;
    static Brush Solid(Colour c) { return Brush{c, false}; }
    static Brush Null() { return Brush{Colour::Black(), true}; }
    static Brush StockBlack() { return Brush{Colour::Black(), false}; }
};

}  // namespace mandra
