/*
 * Paints the information boxes as 0xRRGGBB pictures and lays them over rows of a frame.
 * MeasureBoxText finds the room a text needs; PaintBox has one of the two frame painters make the
 * picture and choose the text colour, then fills in the centred lines; CompositeBoxRow copies the
 * result into a row. Frame painters leave the position to their caller. The stone texture is the
 * one piece of shared data, built once and then only read.
 */
#include "host/overlay_paint.h"

#include <algorithm>
#include <cmath>

#include "host/overlay_rules.h"
#include "platform/font.h"
#include "platform/raster.h"

namespace mandra {

namespace {

// The static colours a plain frame is drawn in.
constexpr uint32_t kFace = 0xC0C0C0, kLight = 0xDFDFDF, kHighlight = 0xFFFFFF, kShadow = 0x808080,
                   kDarkShadow = 0x000000;
constexpr int32_t kSunkenInset = 4;

// Scales each channel by shade / 255, rounding down: 0xC0 at shade 128 gives 192 * 128 / 255 = 96.
// shade must lie in 0 to 255, or a channel would spill into its neighbour.
uint32_t Scaled(uint32_t c, int32_t shade) {
    const uint32_t s = static_cast<uint32_t>(shade);
    return (((c >> 16) & 0xFF) * s / 255) << 16 | (((c >> 8) & 0xFF) * s / 255) << 8 | ((c & 0xFF) * s / 255);
}

// One-pixel frame lines: top and left in one colour, bottom and right in another.
void EdgeLine(BoxPicture& p, const Rect& r, uint32_t top_left, uint32_t bottom_right) {
    // Insets of a small box can come out empty or inverted; those draw nothing.
    if (r.right <= r.left || r.bottom <= r.top) return;
    auto put = [&](int32_t x, int32_t y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.pixels[static_cast<size_t>(y) * p.width + x] = c;
    };
    for (int32_t x = r.left; x < r.right; ++x) {
        put(x, r.top, top_left);
        put(x, r.bottom - 1, bottom_right);
    }
    for (int32_t y = r.top; y < r.bottom; ++y) {
        put(r.left, y, top_left);
        put(r.right - 1, y, bottom_right);
    }
    put(r.right - 1, r.top, bottom_right);  // the corners belong to the lower-right line
    put(r.left, r.bottom - 1, bottom_right);
}

// Does not check the size: a width of 8 inset by 5 gives left 5 and right 3, which EdgeLine skips.
Rect Inset(const Rect& r, int32_t d) { return Rect{r.left + d, r.top + d, r.right - d, r.bottom - d}; }

// Returns at least one line: empty text gives one empty line, and "a\n" gives "a" and an empty
// one. Measuring and painting both split here, so their line counts agree.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace

// Built on the first call and kept for the life of the program; C++ makes the initialisation of a
// local static safe between threads.
const std::vector<uint32_t>& MessageTexture() {
    // A cool, softly veined stone: two interfering waves plus a little fixed-seed grain.
    static const std::vector<uint32_t> texture = [] {
        std::vector<uint32_t> t(static_cast<size_t>(kTextureSide) * kTextureSide);
        uint32_t seed = 0x2545F491u;
        // One full turn across the texture's side. The waves below multiply x and y by whole
        // numbers, so they meet without a seam when the texture repeats.
        constexpr double kTurn = 6.283185307179586 / kTextureSide;
        for (int32_t y = 0; y < kTextureSide; ++y) {
            for (int32_t x = 0; x < kTextureSide; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top five bits give 0 to 31, so the grain runs from -16 to 15. The seed is
                // fixed and unsigned arithmetic wraps, so each run yields the same stone.
                const int32_t grain = static_cast<int32_t>(seed >> 27) - 16;
                const double vein = std::sin((x + 2 * y) * kTurn + 2.0 * std::sin(y * 2 * kTurn)) +
                                    0.5 * std::sin((3 * x - y) * kTurn);
                // vein stays within -1.5 to 1.5, so v lies between -58 and 57.
                const int32_t v = static_cast<int32_t>(vein * 28.0) + grain;
                const int32_t r = std::clamp(96 + v, 0, 255), g = std::clamp(120 + v, 0, 255),
                              b = std::clamp(176 + v, 0, 255);
                t[static_cast<size_t>(y) * kTextureSide + x] =
                    static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
            }
        }
        return t;
    }();
    return texture;
}

// Half a sine wave across the bevel: 0 at the outer edge, brightest halfway and dark again towards
// the middle, which reads as a rounded rim. Halfway, the sine falls just short of 1 and truncation
// gives 254.
int32_t BevelShade(int32_t d) {
    const float s = std::sin(static_cast<float>(d) * 3.145f / static_cast<float>(kBevelWidth)) * 255.0f;
    const int32_t v = static_cast<int32_t>(s);
    return v > 255 ? 255 : v;
}

BoxPicture PaintTexturedFrame(int32_t width, int32_t height, uint32_t* text_colour) {
    BoxPicture p;
    p.width = std::max(width, 0);
    p.height = std::max(height, 0);
    p.pixels.assign(static_cast<size_t>(p.width) * p.height, 0);
    const std::vector<uint32_t>& tex = MessageTexture();
    int32_t shade[kBevelWidth];
    for (int32_t d = 0; d < kBevelWidth; ++d) shade[d] = BevelShade(d);
    uint64_t sum_r = 0, sum_g = 0, sum_b = 0;
    for (int32_t y = 0; y < p.height; ++y) {
        const int32_t dy = std::min(y, p.height - 1 - y);
        const uint32_t* tex_row = tex.data() + static_cast<size_t>(y % kTextureSide) * kTextureSide;
        uint32_t* row = p.pixels.data() + static_cast<size_t>(y) * p.width;
        for (int32_t x = 0; x < p.width; ++x) {
            // Distance to the nearest edge: in a box 100 wide, x = 97 is 2 from the right. Taking
            // the smallest of the four distances mitres the corners.
            const int32_t d = std::min(std::min(x, p.width - 1 - x), dy);
            if (d >= kBevelWidth) continue;  // the middle stays black
            const uint32_t c = Scaled(tex_row[x % kTextureSide], shade[d]);
            row[x] = c;
            sum_r += (c >> 16) & 0xFF;
            sum_g += (c >> 8) & 0xFF;
            sum_b += c & 0xFF;
        }
    }
    if (text_colour != nullptr) {
        // The sums are divided by the whole picture, black middle included, and the average is
        // moved halfway to white: 45 becomes 150. A channel is thus at least 127 and shows on
        // black. An empty picture divides by 1 instead of 0.
        const uint64_t n = p.pixels.empty() ? 1 : p.pixels.size();
        *text_colour = static_cast<uint32_t>((sum_r / n + 255) / 2) << 16 |
                       static_cast<uint32_t>((sum_g / n + 255) / 2) << 8 | static_cast<uint32_t>((sum_b / n + 255) / 2);
    }
    return p;
}

// Draws four nested outlines at insets 0, 1, 4 and 5; the rings at 2 and 3 and the middle keep the
// face colour.
BoxPicture PaintPlainFrame(int32_t width, int32_t height, uint32_t* text_colour) {
    BoxPicture p;
    p.width = std::max(width, 0);
    p.height = std::max(height, 0);
    p.pixels.assign(static_cast<size_t>(p.width) * p.height, kFace);
    const Rect all{0, 0, p.width, p.height};
    // A raised edge (outer light / dark shadow, inner highlight / shadow) with the middle filled...
    EdgeLine(p, all, kLight, kDarkShadow);
    EdgeLine(p, Inset(all, 1), kHighlight, kShadow);
    // ...and a sunken edge 4 pixels inside it (outer shadow / highlight, inner dark shadow / light).
    EdgeLine(p, Inset(all, kSunkenInset), kShadow, kHighlight);
    EdgeLine(p, Inset(all, kSunkenInset + 1), kDarkShadow, kLight);
    if (text_colour != nullptr) *text_colour = 0x000000;
    return p;
}

// The width is that of the widest line and the height one font height per line, empty lines
// included. Overlay's check passes this to CheckBox and PaintBox centres by it, so a change here
// affects both.
void MeasureBoxText(const Font& font, const std::string& text, int32_t* width, int32_t* height) {
    const std::vector<std::string> lines = Lines(text);
    int32_t w = 0;
    for (const std::string& line : lines) w = std::max(w, font.text_extent(line).width);
    *width = w;
    *height = font.height() * static_cast<int32_t>(lines.size());
}

BoxPicture PaintBox(const Font& font, int32_t style, const std::string& text, const Rect& placed) {
    const int32_t w = placed.right - placed.left, h = placed.bottom - placed.top;
    uint32_t colour = 0;
    BoxPicture p = style == kBoxStylePlain ? PaintPlainFrame(w, h, &colour) : PaintTexturedFrame(w, h, &colour);
    p.x = placed.left;
    p.y = placed.top;
    // An empty box returns with its position set but no pixels, before any text work.
    if (p.width <= 0 || p.height <= 0) return p;
    int32_t tw = 0, th = 0;
    MeasureBoxText(font, text, &tw, &th);
    // The text's size centred in the box, half sizes rounded up by one; each line centred in it.
    const int32_t cx = p.width / 2, cy = p.height / 2;
    const int32_t left = cx - (tw / 2 + 1), right = cx + (tw / 2 + 1), top = cy - (th / 2 + 1);
    const Rect bounds{0, 0, p.width, p.height};
    std::vector<Span> spans;
    int32_t y = top;
    for (const std::string& line : Lines(text)) {
        const int32_t lw = font.text_extent(line).width;
        const int32_t x = left + ((right - left) - lw) / 2;
        spans.clear();
        // The fill below checks no limits itself, so it depends on the spans staying within
        // bounds; x1 is exclusive.
        PathSpans(font.text_path(line, x, y), bounds, spans);
        for (const Span& s : spans) {
            uint32_t* row = p.pixels.data() + static_cast<size_t>(s.y) * p.width;
            std::fill(row + s.x0, row + s.x1, colour);
        }
        y += font.height();
    }
    return p;
}

// Copies the part of each box that crosses row y between left and right, right excluded. row is
// indexed by absolute x, so it must point at column 0 and not at left. Pixels replace what is
// there without blending, and later boxes cover earlier ones.
void CompositeBoxRow(const std::vector<BoxPicture>& boxes, int32_t y, int32_t left, int32_t right, uint32_t* row) {
    for (const BoxPicture& b : boxes) {
        if (y < b.y || y >= b.y + b.height) continue;
        // A box at x = 10, 50 wide, with left 0 and right 40, gives x0 = 10 and x1 = 40: 30 pixels
        // are copied.
        const int32_t x0 = std::max(left, b.x), x1 = std::min(right, b.x + b.width);
        if (x0 >= x1) continue;
        std::copy_n(b.pixels.data() + static_cast<size_t>(y - b.y) * b.width + (x0 - b.x), x1 - x0, row + x0);
    }
}

}  // namespace mandra
