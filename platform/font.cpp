/*
 * Finds a font file for a family name through fontconfig, opens it with FreeType at a size derived
 * from the requested height, and measures text or turns it into outlines. Measuring and outlining
 * decode the text, load glyphs and round advances in the same way, so the measured width matches
 * where the outlines are placed; change them together. Both load glyphs into the face's single
 * slot despite being const, so one font must not be used from two threads at once.
 */
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace mandra {

// The face goes first because closing the library also destroys its faces. The null tests let a
// partly opened font be released when Open returns early.
struct Font::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

constexpr int32_t kDefaultPixelHeight = 16;
constexpr int32_t kMaxPixelHeight = 4096;
constexpr int kCurveSteps = 8;

// fontconfig's answer for a family name, as a file and a face index.
bool FindFontFile(const std::string& family, std::string& file, int& index, std::string& found_family) {
    static std::mutex mutex;  // fontconfig's default configuration is built once
    std::lock_guard<std::mutex> lock(mutex);
    if (!FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    // A family added as a plain string: no pattern syntax in the name is interpreted.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Configuration rules come first, then defaults for what is still unset; matching expects
    // both. The match is the nearest font there is, so its family can differ from the one asked
    // for.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* path = nullptr;
    FcChar8* name = nullptr;
    int idx = 0;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (ok) {
        // The strings belong to match and are copied before it is destroyed.
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &idx) != FcResultMatch) idx = 0;
        index = idx;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
            found_family = reinterpret_cast<const char*>(name);
    }
    FcPatternDestroy(match);
    return ok;
}

// Next code point of UTF-8 text; a byte that does not start a valid sequence is taken as Latin-1.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = (c >= 0xC2 && c < 0xE0) ? 1 : (c >= 0xE0 && c < 0xF0) ? 2 : (c >= 0xF0 && c < 0xF5) ? 3 : 0;
    // A sequence cut off by the end of the text counts as a single Latin-1 byte. i moves on by at
    // least one in every case, so the callers' loops end; they must pass i below the size.
    if (extra == 0 || i + extra >= text.size()) {
        ++i;
        return c;
    }
    // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 further bytes. C3
    // A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = c & (0x3Fu >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80) {
            // Steps over the lead byte alone, so the bytes after it are decoded in their own
            // right.
            ++i;
            return c;
        }
        cp = cp << 6 | (t & 0x3Fu);
    }
    i += extra + 1;
    return cp;
}

struct OutlineSink {
    Path* path;
    double ox, oy;  // pen position: x of the origin, y of the baseline
    PointF last{0, 0};

    // FreeType coordinates are in 1/64 pixel with y pointing up, while the picture's y points
    // down. A y of 640 lands 10 pixels above the baseline.
    PointF map(const FT_Vector* v) const { return {ox + v->x / 64.0, oy - v->y / 64.0}; }
};

// The callbacks return 0 to let FreeType continue with the outline. The starting point is not
// repeated at the end, since the path's figures are closed anyway.
int MoveTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->path->contours.emplace_back();
    s->last = s->map(to);
    s->path->contours.back().push_back(s->last);
    return 0;
}

int LineTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    if (s->path->contours.empty()) s->path->contours.emplace_back();
    s->last = s->map(to);
    s->path->contours.back().push_back(s->last);
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    if (s->path->contours.empty()) s->path->contours.emplace_back();
    PointF p0 = s->last, p1 = s->map(control), p2 = s->map(to);
    // Starts at 1 because p0 is already in the contour; the last step has t = 1 and ends exactly
    // on p2.
    for (int i = 1; i <= kCurveSteps; ++i) {
        double t = static_cast<double>(i) / kCurveSteps, u = 1 - t;
        s->path->contours.back().push_back(
            {u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
    }
    s->last = p2;
    return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    if (s->path->contours.empty()) s->path->contours.emplace_back();
    PointF p0 = s->last, p1 = s->map(c1), p2 = s->map(c2), p3 = s->map(to);
    for (int i = 1; i <= kCurveSteps; ++i) {
        double t = static_cast<double>(i) / kCurveSteps, u = 1 - t;
        // Weights of the four points, which add up to 1: at t = 0.5 they are 1/8, 3/8, 3/8 and
        // 1/8.
        double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        s->path->contours.back().push_back({b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
                                            b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y});
    }
    s->last = p3;
    return 0;
}

}  // namespace

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as deleting it through unique_ptr requires.
Font::~Font() = default;

std::unique_ptr<Font> Font::Open(const std::string& face_name, int32_t height) {
    std::string file, family;
    int index = 0;
    if (!FindFontFile(face_name, file, index, family)) return nullptr;
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) return nullptr;
    if (FT_New_Face(impl->library, file.c_str(), index, &impl->face) != 0 || !FT_IS_SCALABLE(impl->face)) return nullptr;
    FT_Face face = impl->face;

    // The cell is the face's Windows ascent and descent where it has them.
    double up = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    // FreeType gives the descender as negative below the baseline; desc is the positive distance.
    double asc = face->ascender, desc = -face->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->usWinAscent > 0) {
        asc = os2->usWinAscent;
        desc = os2->usWinDescent;
    }
    // A negative height is the em size, a positive one the whole cell, and zero selects the
    // default. With 2048 units per em, ascent 1854 and descent 434, a height of 16 gives an em of
    // 16 * 2048 / 2288 = 14.32, hence 13 pixels up and 3 down.
    double em;
    if (height < 0)
        em = std::min<double>(-static_cast<double>(height), kMaxPixelHeight);
    else if (height > 0)
        em = std::min<double>(height, kMaxPixelHeight) * up / (asc + desc);
    else
        em = kDefaultPixelHeight;
    em = std::max(em, 1.0);
    // At 72 dots per inch a point is a pixel, so the size in 1/64 points is em * 64.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) != 0) return nullptr;

    std::unique_ptr<Font> font(new Font(std::move(impl)));
    font->ascent_ = static_cast<int32_t>(std::lround(asc * em / up));
    font->descent_ = static_cast<int32_t>(std::lround(desc * em / up));
    // Rounding the two parts separately can miss the requested cell: 12.5 and 3.5 become 13 and 4,
    // and the descent is then set to 3 to keep 16.
    if (height > 0 && font->ascent_ + font->descent_ != height) font->descent_ = height - font->ascent_;
    font->file_ = file;
    font->family_ = family;
    return font;
}

TextSize Font::text_extent(std::string_view text) const {
    TextSize size{0, height()};
    FT_Face face = impl_->face;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = NextCodePoint(text, i);
        // A glyph that fails to load adds no width; i has already moved past it.
        if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
        // Rounds each advance to whole pixels before adding: 607/64 gives 9 and 608/64 gives 10.
        size.width += static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
    }
    return size;
}

// x and y are the top left corner of the text cell; the baseline lies ascent_ below y.
Path Font::text_path(std::string_view text, int32_t x, int32_t y) const {
    Path path;
    FT_Face face = impl_->face;
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    // Half a pixel up and left: the fill samples pixel positions, the outlines are drawn on pixel edges.
    OutlineSink sink{&path, static_cast<double>(x) - 0.5, static_cast<double>(y) + ascent_ - 0.5};
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = NextCodePoint(text, i);
        if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
        // A space has an empty outline and adds no contour, but its advance still moves the pen.
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
        sink.ox += static_cast<double>((face->glyph->advance.x + 32) >> 6);
    }
    // Drop degenerate contours.
    path.contours.erase(std::remove_if(path.contours.begin(), path.contours.end(),
                                       [](const std::vector<PointF>& c) { return c.size() < 3; }),
                        path.contours.end());
    return path;
}

}  // namespace mandra
