// Fonts for the clock text and the overlay: a face found by name through fontconfig, its text
// measured and laid out as glyph outlines (a Path that can be filled, clipped to or stroked).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/draw_types.h"

namespace mandra {

struct TextSize {
    int32_t width = 0, height = 0;
};

class Font {
public:
    // height as a logical font's: negative = character height in pixels (the em), positive = cell
    // height (ascent + descent), 0 = 16-pixel characters. nullptr when no font file can be found or
    // read. The name is matched as a family name only ("Arial" finds its metric-compatible stand-in).
    static std::unique_ptr<Font> Open(const std::string& face_name, int32_t height);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int32_t ascent() const { return ascent_; }
    int32_t descent() const { return descent_; }
    int32_t height() const { return ascent_ + descent_; }
    const std::string& file() const { return file_; }
    const std::string& family() const { return family_; }

    // Width: the sum of the glyph advances; height: the cell height. Text is UTF-8 (bytes that do
    // not form UTF-8 are taken as Latin-1).
    TextSize text_extent(std::string_view text) const;
    // The glyph outlines of text with the top-left of its cell at (x, y), positioned so that filling
    // the path covers the pixels whose centres the glyphs cover.
    Path text_path(std::string_view text, int32_t x, int32_t y) const;

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    int32_t ascent_ = 0, descent_ = 0;
    std::string file_, family_;
};

}  // namespace mandra
