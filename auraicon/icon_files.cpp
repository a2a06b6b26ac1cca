/*
 * Turns ICO and PNG bytes into RGBA pictures with the top row first, writes such pictures out as
 * PNG and resizes them to a square. The path-based readers load the whole file into memory and
 * then hand the bytes to a decoder. An ICO passes through its directory and a ranking of the
 * entries, then the PNG or the bitmap decoder is tried on one entry after another until one
 * succeeds, and that picture is scaled to the requested size. The decoders fill `out` only once a
 * picture is complete, so a failed attempt leaves it untouched. No state is kept between calls.
 */
#include "auraicon/icon_files.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace mandra {

namespace {

// 16 MiB, or 16,777,216 bytes. The limit is compared with the size from stat before any buffer is
// allocated.
constexpr size_t kMaxIconFileBytes = 16u << 20;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted. Directories, devices
    // and pipes stop here, before fopen, which could block on a pipe.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path + ": no such file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxIconFileBytes) {
        *error = path + ": too large for an icon";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    bytes->resize(static_cast<size_t>(st.st_size));
    const size_t n = std::fread(bytes->data(), 1, bytes->size(), f);
    std::fclose(f);
    // The file may have shrunk since stat. Cutting the buffer to what was read keeps the zero
    // bytes left by the first resize from being decoded as content.
    bytes->resize(n);
    return true;
}

// Little-endian, built byte by byte, so neither the alignment of p nor the host's byte order
// matters: 0x28 0x00 gives 40. The caller must have checked that the bytes exist.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
    // fit after the shift by 24.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The read cursor for libpng's callback. `at` starts at 0 and never passes `size`, which the
// subtraction in ReadPngBytes depends on.
struct PngReadState {
    const uint8_t* data;
    size_t size;
    size_t at;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* s = static_cast<PngReadState*>(png_get_io_ptr(png));
    // Comparing with the bytes left avoids a sum that could wrap. png_error does not return: it
    // jumps to the setjmp branch in DecodePng, so the memcpy is not reached.
    if (length > s->size - s->at) png_error(png, "truncated");
    std::memcpy(out, s->data + s->at, length);
    s->at += length;
}

bool DecodePng(const uint8_t* data, size_t size, IconImage* out, std::string* error) {
    if (size < 8 || std::memcmp(data, kPngSignature, 8) != 0) {
        *error = "not a PNG picture";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // One test covers both failed allocations, because info stays null when png is null. libpng's
    // destroy call accepts a pointer to a null struct.
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "out of memory";
        return false;
    }
    PngReadState state{data, size, 0};
    // The image and the row table are declared ahead of setjmp, so a jump back stays inside their
    // scope and the return there still runs their destructors.
    IconImage image;
    std::vector<png_bytep> rows;
    // setjmp returns 0 on the direct call. Every png_error below, whether raised by libpng or by
    // this code, comes back here with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        *error = "damaged PNG picture";
        return false;
    }
    png_set_read_fn(png, &state, ReadPngBytes);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // Tested before anything is sized from the header, so the pixel buffer is at most 1024 * 1024
    // * 4 bytes, or 4 MiB.
    if (w == 0 || h == 0 || w > kMaxIconSide || h > kMaxIconSide) png_error(png, "size");
    // Together these calls bring every PNG colour type to 8-bit RGBA: palettes and low-depth grey
    // are expanded, 16-bit samples cut to 8, grey spread over three channels, and an opaque alpha
    // added where there is none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the requested conversions to info, so the row size checked next is that of the
    // converted rows.
    png_read_update_info(png, info);
    // The row pointers below are spaced w * 4 bytes apart; a longer row would write past its slot,
    // and past the buffer on the last row.
    if (png_get_rowbytes(png, info) != w * 4) png_error(png, "format");
    image.width = static_cast<int32_t>(w);
    image.height = static_cast<int32_t>(h);
    image.rgba.resize(static_cast<size_t>(w) * h * 4);
    rows.resize(h);
    // The pointers lead straight into image.rgba, which must not be resized again until the read
    // is over.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = image.rgba.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    // Reads the chunks after the pixels too, so a file cut off behind its picture data is still
    // refused.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *out = std::move(image);
    return true;
}

// A bitmap entry: the header, the colour table, the colour rows and the transparency mask rows,
// both bottom row first with rows padded to four bytes.
bool DecodeIconBitmap(const uint8_t* data, size_t size, IconImage* out, std::string* error) {
    // The header states its own length in its first field. It must cover the 40 bytes read below
    // and fit in the entry, since the colour table starts right after it.
    if (size < 40 || U32(data) < 40 || U32(data) > size) {
        *error = "damaged icon bitmap header";
        return false;
    }
    const auto width = static_cast<int32_t>(U32(data + 4));
    const auto double_height = static_cast<int32_t>(U32(data + 8));
    const uint16_t bits = U16(data + 14);
    const uint32_t compression = U32(data + 16);
    uint32_t colours_used = U32(data + 32);
    // The stored height counts colour rows and mask rows together, so a 32 x 32 icon says 64.
    // Negative values, which mark top-down bitmaps, are refused here.
    if (width <= 0 || width > kMaxIconSide || double_height <= 0 || double_height > 2 * kMaxIconSide ||
        double_height % 2 != 0) {
        *error = "icon bitmap of an impossible size";
        return false;
    }
    if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
        *error = "icon bitmap of an unsupported kind";
        return false;
    }
    const int32_t height = double_height / 2;
    // Zero means a full table, for instance 16 colours at 4 bits. A count above what the depth can
    // index is cut to that same number.
    if (bits <= 8 && (colours_used == 0 || colours_used > (1u << bits))) colours_used = 1u << bits;
    if (bits > 8) colours_used = 0;
    const size_t table_at = U32(data);
    // Rows are rounded up to whole 32-bit words. At width 17 and 4 bits, 68 bits need 3 words, so
    // 12 bytes; the mask row needs 17 bits, so 4 bytes.
    const size_t colour_stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const size_t mask_stride = ((static_cast<size_t>(width) + 31) / 32) * 4;
    const size_t colours_at = table_at + 4 * static_cast<size_t>(colours_used);
    const size_t mask_at = colours_at + colour_stride * height;
    // The mask is optional: one that is missing or cut short is ignored as a whole. The colour
    // table and colour rows must be complete, and the test below ends the call otherwise, before
    // any of them is read.
    const bool has_mask = mask_at + mask_stride * height <= size;
    if (mask_at > size) {
        *error = "truncated icon bitmap";
        return false;
    }
    IconImage image;
    image.width = width;
    image.height = height;
    image.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    bool any_alpha = false;
    for (int32_t y = 0; y < height; ++y) {
        // Rows are stored bottom first, so y = 0 takes the last stored row and the result comes
        // out top first.
        const uint8_t* row = data + colours_at + colour_stride * (height - 1 - y);
        uint8_t* px = image.rgba.data() + static_cast<size_t>(y) * width * 4;
        for (int32_t x = 0; x < width; ++x, px += 4) {
            if (bits == 32 || bits == 24) {
                const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
                // The file stores blue, green, red; the order is swapped for RGBA here and in the
                // colour table branch.
                px[0] = p[2];
                px[1] = p[1];
                px[2] = p[0];
                px[3] = bits == 32 ? p[3] : 0xFF;
                // Remembers whether any 32-bit pixel has alpha. If all are zero, the channel is
                // taken as unused and the mask decides instead.
                any_alpha = any_alpha || (bits == 32 && p[3] != 0);
            } else {
                const size_t bit = static_cast<size_t>(x) * bits;
                // Pixels are packed from the high bit down. At 4 bits, x = 2 starts at bit 8: byte
                // 1, shift 4, the upper half; x = 3 starts at bit 12: byte 1, shift 0, the lower
                // half.
                const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // With a shortened table an index can point past its end; it is held at the last
                // entry so that pixel rows are not read as colours.
                const uint8_t* c = data + table_at + 4 * std::min<uint32_t>(index, colours_used - 1);
                px[0] = c[2];
                px[1] = c[1];
                px[2] = c[0];
                px[3] = 0xFF;
            }
        }
    }
    // Without an alpha channel of its own the mask says what is transparent.
    if (has_mask && !(bits == 32 && any_alpha)) {
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = data + mask_at + mask_stride * (height - 1 - y);
            for (int32_t x = 0; x < width; ++x) {
                // A set mask bit means transparent. A 32-bit pixel gets here only when the whole
                // alpha channel was zero, so a clear bit has to make it opaque.
                if ((row[x / 8] >> (7 - x % 8)) & 1) image.rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] = 0;
                else if (bits == 32) image.rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] = 0xFF;
            }
        }
    }
    *out = std::move(image);
    return true;
}

}  // namespace

bool ReadIcoBytes(const std::vector<uint8_t>& bytes, int32_t size, IconImage* out, std::string* error) {
    // The header is three 16-bit values: a zero, the type and the entry count. Type 1 is an icon;
    // cursor files carry 2 and are refused.
    if (bytes.size() < 6 || U16(bytes.data()) != 0 || U16(bytes.data() + 2) != 1 || U16(bytes.data() + 4) == 0) {
        *error = "not an icon file";
        return false;
    }
    const uint16_t count = U16(bytes.data() + 4);
    // Six header bytes and 16 per entry: three entries need 54 bytes. After this test the loop can
    // read every directory record without further checks.
    if (6 + 16 * static_cast<size_t>(count) > bytes.size()) {
        *error = "truncated icon directory";
        return false;
    }
    struct Entry { int32_t side; uint16_t bits; uint32_t size; uint32_t offset; };
    std::vector<Entry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes.data() + 6 + 16 * static_cast<size_t>(i);
        // The width byte cannot hold 256, so 0 stands for it. Only the width is used; the true
        // dimensions come from the picture itself.
        const Entry entry{e[0] == 0 ? 256 : e[0], U16(e + 6), U32(e + 8), U32(e + 12)};
        // The offset is compared with the file size before the subtraction, which would otherwise
        // wrap round and let an oversized entry through.
        if (entry.offset < 6 + 16u * count || entry.size == 0 || entry.offset > bytes.size() ||
            entry.size > bytes.size() - entry.offset) {
            continue;  // an entry pointing outside the file is skipped
        }
        entries.push_back(entry);
    }
    // Best first: the exact size, then the nearest larger one, then the largest; more colours first.
    auto rank = [size](const Entry& e) {
        // For size 48 and sides 32, 64 and 256 the distances are 100016, 16 and 208, so the order
        // is 64, 256, 32. Larger sides differ by far less than 100000, so they stay ahead of the
        // smaller ones.
        const int32_t distance = e.side >= size ? e.side - size : 100000 + (size - e.side);
        return std::pair<int32_t, int32_t>(distance, -static_cast<int32_t>(e.bits));
    };
    // Stable, so entries of equal side and depth are tried in file order.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return rank(a) < rank(b); });
    // Stays as it is when no usable entry was found; otherwise each failed decode overwrites it
    // and the last reason is reported.
    std::string reason = "the icon file holds no icon";
    for (const Entry& e : entries) {
        const uint8_t* data = bytes.data() + e.offset;
        IconImage image;
        const bool png = e.size >= 8 && std::memcmp(data, kPngSignature, 8) == 0;
        // The signature chooses the decoder, not the directory. A damaged entry is no failure yet:
        // the loop goes on to the next best one.
        if (png ? DecodePng(data, e.size, &image, &reason) : DecodeIconBitmap(data, e.size, &image, &reason)) {
            *out = ScaleIcon(image, size);
            return true;
        }
    }
    *error = reason;
    return false;
}

bool ReadIcoFile(const std::string& path, int32_t size, IconImage* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    // ReadWholeFile already puts the path in its messages, so it is added only to those from the
    // decoding step.
    if (!ReadIcoBytes(bytes, size, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool ReadPngFile(const std::string& path, IconImage* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    if (!DecodePng(bytes.data(), bytes.size(), out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool WritePngFile(const std::string& path, const IconImage& icon, std::string* error) {
    // The buffer must match the dimensions exactly, because the row loop computes its pointers
    // from width and height alone.
    if (icon.empty() || icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4) {
        *error = "no picture to write";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // The null test comes first, so setjmp is not evaluated without a png struct. Later libpng
    // write errors jump back here, and the partial file is closed and removed; an earlier file of
    // that name was already emptied by opening with "wb".
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(path.c_str());
        *error = path + ": cannot write the picture";
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(icon.width), static_cast<png_uint_32>(icon.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < icon.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(icon.rgba.data() + static_cast<size_t>(y) * icon.width * 4));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only at fclose, so a full disk can first show here.
    if (std::fclose(f) != 0) {
        std::remove(path.c_str());
        *error = path + ": cannot write the picture";
        return false;
    }
    return true;
}

// Each output pixel averages the source rectangle it covers. The axes scale independently, so a 64
// x 32 picture at size 32 has steps of 2 and 1 and is squeezed, not padded.
IconImage ScaleIcon(const IconImage& icon, int32_t size) {
    if (icon.empty() || size <= 0) return {};
    if (icon.width == size && icon.height == size) return icon;
    IconImage out;
    out.width = out.height = size;
    out.rgba.assign(static_cast<size_t>(size) * size * 4, 0);
    const double sx = static_cast<double>(icon.width) / size;
    const double sy = static_cast<double>(icon.height) / size;
    for (int32_t y = 0; y < size; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int32_t x = 0; x < size; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            // Box filter over the source area; colours weighted by alpha so edges keep their colour.
            double acc[4] = {0, 0, 0, 0}, weight = 0;
            // The bound on the height guards against y1 being rounded slightly past the last row;
            // the inner loop does the same for columns. Partly covered source pixels count by
            // their covered share.
            for (int32_t v = static_cast<int32_t>(y0); v < icon.height && v < y1; ++v) {
                const double wy = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
                for (int32_t u = static_cast<int32_t>(x0); u < icon.width && u < x1; ++u) {
                    const double w = wy * (std::min<double>(u + 1, x1) - std::max<double>(u, x0));
                    const uint8_t* p = icon.rgba.data() + (static_cast<size_t>(v) * icon.width + u) * 4;
                    const double a = p[3] / 255.0;
                    // An opaque red pixel and a transparent one of equal area give red 255 and
                    // alpha 128, not a darkened red, because the colour is later divided by the
                    // summed alpha.
                    for (int c = 0; c < 3; ++c) acc[c] += w * a * p[c];
                    acc[3] += w * a;
                    weight += w;
                }
            }
            uint8_t* q = out.rgba.data() + (static_cast<size_t>(y) * size + x) * 4;
            // With no alpha at all the colour stays zero, which also avoids dividing by zero.
            if (acc[3] > 0) {
                for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>(std::clamp(acc[c] / acc[3] + 0.5, 0.0, 255.0));
            }
            q[3] = weight > 0 ? static_cast<uint8_t>(std::clamp(255.0 * acc[3] / weight + 0.5, 0.0, 255.0)) : 0;
        }
    }
    return out;
}

bool LoadFolderIcon(const std::string& folder, const std::string& name, int32_t size, IconImage* out) {
    if (folder.empty() || name.empty() || name[0] == '.' || name.find('/') != std::string::npos) return false;
    std::string ignored;
    const std::string side = std::to_string(size);
    IconImage image;
    // The second path is tried only if the first fails, so a damaged sized file falls back as
    // well. Either picture is then scaled, whatever its real dimensions are.
    if (ReadPngFile(folder + "/" + side + "x" + side + "/" + name + ".png", &image, &ignored) ||
        ReadPngFile(folder + "/" + name + ".png", &image, &ignored)) {
        *out = ScaleIcon(image, size);
        return true;
    }
    return false;
}

}  // namespace mandra
