// Painting the overlay's boxes into pictures of 0x00RRGGBB pixels, and laying those pictures over
// the converted screen rows. The presenter calls CompositeBoxRow for every row it converts, so
// the boxes never touch the raster (captures and the palette never see them).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/draw_types.h"

namespace mandra {

class Font;

constexpr int32_t kBevelWidth = 12;
constexpr int32_t kTextureSide = 64;

// "MESSAGETEXTURE": the picture tiled under the textured frame, kTextureSide square, made here.
const std::vector<uint32_t>& MessageTexture();
// The bevel's brightness at distance d (0..11) from the edge: min(255, sin(d * 3.145 / 12) * 255).
int32_t BevelShade(int32_t d);

struct BoxPicture {
    int32_t x = 0, y = 0, width = 0, height = 0;  // in the presenter's window
    std::vector<uint32_t> pixels;                 // 0x00RRGGBB, top row first
};

// The frames alone. The text colour of the textured frame: per channel the sum over the bevel
// pixels divided by all pixels of the box, then halfway to 255.
BoxPicture PaintTexturedFrame(int32_t width, int32_t height, uint32_t* text_colour);
BoxPicture PaintPlainFrame(int32_t width, int32_t height, uint32_t* text_colour);

// Text measured as the box lays it out: lines separated by "\n", each as wide as its glyphs, the
// block as wide as its widest line and one cell height per line.
void MeasureBoxText(const Font& font, const std::string& text, int32_t* width, int32_t* height);
// The whole box of a style at its place: frame, then the text centred in the box.
BoxPicture PaintBox(const Font& font, int32_t style, const std::string& text, const Rect& placed);

// Lays the pictures over one converted row (window row y, its columns [left, right)).
void CompositeBoxRow(const std::vector<BoxPicture>& boxes, int32_t y, int32_t left, int32_t right, uint32_t* row);

}  // namespace mandra
