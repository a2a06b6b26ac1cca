/*
 * Turns a frame of colour entries into a BMP file. CaptureWindow has two paths: a plain 24-bit
 * shot at full size is encoded straight from the source rows, while other shots go through
 * CapturePictureOf, which scales and mirrors, and then EncodeBitmapFile. Both end in
 * WriteFileWhole, which puts the finished file under its name in one step. DecodeBitmapFile reads
 * such files back, and the numbering functions pick a name that is still free. Pictures in memory
 * hold 0xRRGGBB pixels or entries with the top row first; the files written hold blue first and
 * the bottom row first.
 */
#include "host/capture.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace mandra {

namespace {

constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kFileHeaderBytes = 14;
// At this side a 24-bit picture takes 32768 rows of 98304 bytes, 3221225472 in total, which still
// fits the file's 32-bit size fields.
constexpr int32_t kLargestCaptureSide = 32768;

// The four helpers store and read little-endian numbers whatever the host's byte order. They check
// no bounds: the caller makes sure that the bytes from at onwards exist.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// Area average of the source pixels that fall into one destination pixel.
void ScaleSmooth(const CaptureSource& s, int32_t w, int32_t h, std::vector<uint32_t>& out, int32_t out_width) {
    // Column x covers the source columns from x0[x] up to, but not including, x0[x + 1]. Going
    // from 5 columns to 2 gives 0, 2, 5: the first pixel averages two columns, the second three.
    std::vector<int32_t> x0(static_cast<size_t>(w) + 1);
    for (int32_t x = 0; x <= w; ++x) x0[x] = static_cast<int32_t>(static_cast<int64_t>(x) * s.width / w);
    for (int32_t y = 0; y < h; ++y) {
        const int32_t ya = static_cast<int32_t>(static_cast<int64_t>(y) * s.height / h);
        int32_t yb = static_cast<int32_t>(static_cast<int64_t>(y + 1) * s.height / h);
        // When enlarging, a range can be empty; it then takes one row. From 2 rows to 4, the
        // source rows used are 0, 0, 1, 1.
        if (yb <= ya) yb = ya + 1;
        // out_width exceeds w when the picture will be mirrored, so this fills just the top left
        // quarter.
        uint32_t* row = out.data() + static_cast<size_t>(y) * out_width;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t xa = x0[x];
            const int32_t xb = x0[x + 1] > xa ? x0[x + 1] : xa + 1;
            uint64_t r = 0, g = 0, b = 0;
            for (int32_t sy = ya; sy < yb; ++sy) {
                const uint8_t* e = s.entries + static_cast<size_t>(sy) * s.stride;
                for (int32_t sx = xa; sx < xb; ++sx) {
                    const uint32_t c = s.colours[e[sx]];
                    r += (c >> 16) & 0xFF;
                    g += (c >> 8) & 0xFF;
                    b += c & 0xFF;
                }
            }
            const uint64_t n = static_cast<uint64_t>(yb - ya) * static_cast<uint64_t>(xb - xa);
            // The channels are averaged apart, so that none carries into its neighbour; the
            // division rounds down.
            row[x] = static_cast<uint32_t>((r / n) << 16 | (g / n) << 8 | (b / n));
        }
    }
}

// Expects a buffer 2w wide and 2h high with the picture in its top left quarter. A row "a b"
// becomes "a b b a".
template <typename T>
void MirrorIntoFour(std::vector<T>& pixels, int32_t w, int32_t h) {
    const int32_t width = 2 * w;
    for (int32_t y = 0; y < h; ++y) {
        T* row = pixels.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < w; ++x) row[width - 1 - x] = row[x];
    }
    // Copies whole rows, so the right half must have been filled first.
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(pixels.data() + static_cast<size_t>(2 * h - 1 - y) * width,
                    pixels.data() + static_cast<size_t>(y) * width, sizeof(T) * static_cast<size_t>(width));
    }
}

bool NameMatches(const char* name, const char* prefix) {
    const size_t n = std::strlen(name), p = std::strlen(prefix);
    // The length test keeps the prefix and the extension from sharing characters. What lies
    // between them is not checked, so with the prefix "Shot" both "shot0007.bmp" and
    // "Shot-old.BMP" match.
    return n >= p + 4 && strncasecmp(name, prefix, p) == 0 && strcasecmp(name + n - 4, ".BMP") == 0;
}

}  // namespace

uint32_t BitmapRowBytes(int32_t width, int32_t bits) {
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits need 15 bytes and take 16.
    return ((static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 31u) / 32u) * 4u;
}

std::vector<uint8_t> EncodeBitmapFile(const CapturePicture& p) {
    const bool table = p.bits == 8;
    const uint32_t row_bytes = BitmapRowBytes(p.width, p.bits);
    const uint32_t image = row_bytes * static_cast<uint32_t>(p.height);
    const uint32_t offset = kBitmapHeaderBytes + (table ? kBitmapColourTableBytes : 0);
    // The zero fill also supplies the row padding and the header fields not set below, among them
    // the count of colours used, where 0 means the full table.
    std::vector<uint8_t> b(offset + image, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, offset + image);
    Put32(b, 10, offset);
    Put32(b, kFileHeaderBytes, kInfoHeaderBytes);
    Put32(b, 18, static_cast<uint32_t>(p.width));
    Put32(b, 22, static_cast<uint32_t>(p.height));
    Put16(b, 26, 1);
    Put16(b, 28, static_cast<uint32_t>(p.bits));
    Put32(b, 30, 0);  // no compression
    Put32(b, 34, image);
    if (table) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t c = p.table[i];
            b[kBitmapHeaderBytes + 4 * i] = static_cast<uint8_t>(c);
            b[kBitmapHeaderBytes + 4 * i + 1] = static_cast<uint8_t>(c >> 8);
            b[kBitmapHeaderBytes + 4 * i + 2] = static_cast<uint8_t>(c >> 16);
        }
    }
    for (int32_t y = 0; y < p.height; ++y) {
        // A positive height in the header means bottom row first, so row 0 goes to the end of the
        // file.
        uint8_t* out = b.data() + offset + static_cast<size_t>(p.height - 1 - y) * row_bytes;
        if (table) {
            std::memcpy(out, p.entries.data() + static_cast<size_t>(y) * p.width, static_cast<size_t>(p.width));
        } else {
            const uint32_t* in = p.rgb.data() + static_cast<size_t>(y) * p.width;
            for (int32_t x = 0; x < p.width; ++x) {
                out[3 * x] = static_cast<uint8_t>(in[x]);
                out[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
                out[3 * x + 2] = static_cast<uint8_t>(in[x] >> 16);
            }
        }
    }
    return b;
}

bool DecodeBitmapFile(const std::vector<uint8_t>& b, CapturePicture* p, std::string* error) {
    auto fail = [&](const char* why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (b.size() < kBitmapHeaderBytes || b[0] != 'B' || b[1] != 'M') return fail("not a bitmap file");
    if (Get32(b, kFileHeaderBytes) < kInfoHeaderBytes) return fail("unknown bitmap header");
    const int32_t width = static_cast<int32_t>(Get32(b, 18));
    const int32_t raw_height = static_cast<int32_t>(Get32(b, 22));
    const uint32_t bits = Get16(b, 28);
    if (Get32(b, 30) != 0) return fail("compressed bitmaps are not read here");
    if (bits != 24 && bits != 8) return fail("only 24- and 8-bit bitmaps are read here");
    // This value has no positive counterpart in 32 bits, so it must be refused before the negation
    // below.
    if (raw_height == INT32_MIN) return fail("bad height");
    const bool top_down = raw_height < 0;
    const int32_t height = top_down ? -raw_height : raw_height;
    if (width <= 0 || height <= 0 || width > kLargestCaptureSide || height > kLargestCaptureSide) {
        return fail("bad picture size");
    }
    const uint32_t offset = Get32(b, 10);
    const uint64_t row_bytes = BitmapRowBytes(width, static_cast<int32_t>(bits));
    // offset is compared with the size first, so the subtraction cannot wrap; the product is taken
    // in 64 bits.
    if (offset < kFileHeaderBytes + kInfoHeaderBytes || offset > b.size() ||
        row_bytes * static_cast<uint64_t>(height) > b.size() - offset) {
        return fail("the file is shorter than its picture");
    }
    // The refusals above leave *p untouched. From here it is overwritten, though just the pixel
    // vector that suits the depth is assigned; the other keeps its old contents.
    p->width = width;
    p->height = height;
    p->bits = static_cast<int32_t>(bits);
    // Colours the file's table does not list stay black.
    p->table.fill(0);
    if (bits == 8) {
        const uint32_t table_at = kFileHeaderBytes + Get32(b, kFileHeaderBytes);
        uint32_t used = Get32(b, 46);
        if (used == 0 || used > 256) used = 256;
        if (table_at + 4 * used > offset) return fail("the colour table overlaps the pixels");
        for (uint32_t i = 0; i < used; ++i) {
            const uint8_t* c = b.data() + table_at + 4 * i;
            p->table[i] = uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
        }
        p->entries.assign(static_cast<size_t>(width) * height, 0);
    } else {
        p->rgb.assign(static_cast<size_t>(width) * height, 0);
    }
    for (int32_t y = 0; y < height; ++y) {
        const int32_t stored = top_down ? y : height - 1 - y;
        const uint8_t* in = b.data() + offset + static_cast<size_t>(stored) * row_bytes;
        if (bits == 8) {
            std::memcpy(p->entries.data() + static_cast<size_t>(y) * width, in, static_cast<size_t>(width));
        } else {
            uint32_t* out = p->rgb.data() + static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) {
                out[x] = uint32_t{in[3 * x + 2]} << 16 | uint32_t{in[3 * x + 1]} << 8 | in[3 * x];
            }
        }
    }
    return true;
}

CapturePicture CapturePictureOf(const CaptureSource& s, int32_t depth, int32_t scale, bool tile) {
    CapturePicture p;
    if (s.entries == nullptr || s.width <= 0 || s.height <= 0) return p;
    // scale is a percentage and the result rounds down: 641 pixels at 50 give 320.
    const int32_t w = static_cast<int32_t>(static_cast<int64_t>(s.width) * scale / 100);
    const int32_t h = static_cast<int32_t>(static_cast<int64_t>(s.height) * scale / 100);
    // Half the limit, even without tiling, because tiling doubles both sides. The empty picture
    // returned here tells CaptureWindow that there is nothing to write.
    if (w <= 0 || h <= 0 || w > kLargestCaptureSide / 2 || h > kLargestCaptureSide / 2) return p;
    p.bits = depth > 8 ? 24 : 8;
    p.width = tile ? 2 * w : w;
    p.height = tile ? 2 * h : h;
    const size_t count = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
    if (p.bits == 24) {
        p.rgb.assign(count, 0);
        // At full size each pixel is its own average, so a plain colour lookup gives the same
        // picture with less work.
        if (w == s.width && h == s.height) {
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* e = s.entries + static_cast<size_t>(y) * s.stride;
                uint32_t* out = p.rgb.data() + static_cast<size_t>(y) * p.width;
                for (int32_t x = 0; x < w; ++x) out[x] = s.colours[e[x]];
            }
        } else {
            ScaleSmooth(s, w, h, p.rgb, p.width);
        }
        if (tile) MirrorIntoFour(p.rgb, w, h);
    } else {
        p.table = s.colours;
        p.entries.assign(count, 0);
        for (int32_t y = 0; y < h; ++y) {
            // Entries are picked, not averaged: the mean of entries 10 and 20 would be 15, an
            // unrelated colour. Halving 4 rows takes rows 0 and 2.
            const uint8_t* e = s.entries + static_cast<size_t>(static_cast<int64_t>(y) * s.height / h) * s.stride;
            uint8_t* out = p.entries.data() + static_cast<size_t>(y) * p.width;
            for (int32_t x = 0; x < w; ++x) out[x] = e[static_cast<int64_t>(x) * s.width / w];
        }
        if (tile) MirrorIntoFour(p.entries, w, h);
    }
    return p;
}

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces an older file in one step; a half-written picture does not appear under the final
    // name.
    const std::string temp = path + ".part";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A short write goes round again for the rest; an error leaves done below the size, which
        // fails the test below.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // close comes first in the condition so that the descriptor is released even after a failed
    // write; it can also report a late write error.
    const bool ok = ::close(fd) == 0 && done == bytes.size();
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// The common shot, full size in 24 bits: the rows go straight from the entries into the file.
static std::vector<uint8_t> EncodeFullSize(const CaptureSource& s) {
    CapturePicture header;
    header.width = s.width;
    // With no rows the encoder returns the headers alone. The depth is left at its default, which
    // has to be 24 to match the rows written below.
    header.height = 0;
    std::vector<uint8_t> b = EncodeBitmapFile(header);
    const uint32_t row_bytes = BitmapRowBytes(s.width, 24);
    const uint32_t image = row_bytes * static_cast<uint32_t>(s.height);
    b.resize(kBitmapHeaderBytes + image);
    // The three fields that depend on the height were written for 0 rows and are set again here:
    // file size, height and picture size.
    Put32(b, 2, kBitmapHeaderBytes + image);
    Put32(b, 22, static_cast<uint32_t>(s.height));
    Put32(b, 34, image);
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* e = s.entries + static_cast<size_t>(y) * s.stride;
        uint8_t* out = b.data() + kBitmapHeaderBytes + static_cast<size_t>(s.height - 1 - y) * row_bytes;
        for (int32_t x = 0; x < s.width; ++x) {
            const uint32_t c = s.colours[e[x]];
            out[3 * x] = static_cast<uint8_t>(c);
            out[3 * x + 1] = static_cast<uint8_t>(c >> 8);
            out[3 * x + 2] = static_cast<uint8_t>(c >> 16);
        }
    }
    return b;
}

bool CaptureWindow(const CaptureSource& source, int32_t depth, const std::string& path, int32_t scale, bool tile) {
    // These tests repeat the ones CapturePictureOf makes, since this path skips it. A source that
    // fails them falls through and is refused there.
    if (depth > 8 && scale == 100 && !tile && source.entries != nullptr && source.width > 0 && source.height > 0 &&
        source.width <= kLargestCaptureSide / 2 && source.height <= kLargestCaptureSide / 2) {
        return WriteFileWhole(path, EncodeFullSize(source));
    }
    const CapturePicture picture = CapturePictureOf(source, depth, scale, tile);
    if (picture.width <= 0) return false;
    return WriteFileWhole(path, EncodeBitmapFile(picture));
}

std::string NumberedFileName(const char* prefix, uint32_t number) {
    char name[64];
    // At least four digits: 7 gives "0007", and 12345 keeps its five.
    std::snprintf(name, sizeof name, "%s%.4lu.BMP", prefix, static_cast<unsigned long>(number));
    return name;
}

uint32_t CountMatchingFiles(const std::string& folder, const char* prefix) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as empty, so numbering starts at 1.
    if (dir == nullptr) return 0;
    uint32_t count = 0;
    while (const dirent* d = ::readdir(dir)) {
        if (NameMatches(d->d_name, prefix)) ++count;
    }
    ::closedir(dir);
    return count;
}

uint32_t NextFreeNumber(const std::string& folder, const char* prefix, uint32_t counter) {
    // A counter of 0 means no number is known yet. The count is just a starting guess: with 0001
    // and 0003 present it gives 3, which is taken, and the loop moves on to 4.
    uint32_t n = counter != 0 ? counter : CountMatchingFiles(folder, prefix) + 1;
    for (;; ++n) {
        struct stat st {};
        if (::stat((folder + "/" + NumberedFileName(prefix, n)).c_str(), &st) != 0) return n;
    }
}

}  // namespace mandra
