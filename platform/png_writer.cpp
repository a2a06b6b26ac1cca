/*
 * Writes 8-bit PNG files through libpng from three kinds of pixel source. Each public function
 * checks its pointer and, where there is one, its stride, then passes WritePng a lambda that fills
 * one output row. WritePng owns the file, the libpng structures and a single row buffer reused
 * from top to bottom, so the picture is never held as a second whole copy.
 */
#include "platform/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace mandra {
namespace {

struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

// Rows come from row(y, out); libpng reports errors through longjmp, kept inside this function.
template <class RowFn>
bool WritePng(const std::string& path, int32_t width, int32_t height, int colour_type, int channels, RowFn row) {
    // Sizes are checked before fopen, because "wb" empties an existing file.
    if (width <= 0 || height <= 0) return false;
    FileCloser file{std::fopen(path.c_str(), "wb")};
    if (!file.f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> line(static_cast<size_t>(width) * channels);
    // A libpng error in any call below lands here a second time with a nonzero value. The file and
    // line are built above this point, so the return still destroys them normally.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        row(y, line.data());
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Flushing here brings out a failed write of buffered data, which the closer's ignored fclose
    // result would hide.
    return std::fflush(file.f) == 0;
}

}  // namespace

bool WriteRgbPixelsPng(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height) {
    if (!rgb) return false;
    return WritePng(path, width, height, PNG_COLOR_TYPE_RGB, 3, [&](int32_t y, png_byte* out) {
        // The size_t cast comes first so that the product is not worked out in 32 bits. With width
        // 4, row 2 starts at byte 24.
        std::copy_n(rgb + static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3, out);
    });
}

bool WriteRgbPng(const std::string& path, const uint8_t* entries, int32_t width, int32_t height, int32_t stride,
                 const ColourTable& colours) {
    if (!entries || stride < width) return false;
    return WritePng(path, width, height, PNG_COLOR_TYPE_RGB, 3, [&](int32_t y, png_byte* out) {
        const uint8_t* src = entries + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t c = colours[src[x]];
            // The top byte is dropped: 0x00A6CAF0 gives A6, CA, F0.
            out[3 * x] = static_cast<png_byte>(c >> 16);
            out[3 * x + 1] = static_cast<png_byte>(c >> 8);
            out[3 * x + 2] = static_cast<png_byte>(c);
        }
    });
}

bool WriteEntryPng(const std::string& path, const uint8_t* entries, int32_t width, int32_t height, int32_t stride) {
    if (!entries || stride < width) return false;
    return WritePng(path, width, height, PNG_COLOR_TYPE_GRAY, 1, [&](int32_t y, png_byte* out) {
        const uint8_t* src = entries + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) out[x] = src[x];
    });
}

}  // namespace mandra
