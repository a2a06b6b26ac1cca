// Bitmap files written byte by byte for the reader's and the Bitmap module's tests.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace mandra::bitmap_test {

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

struct BmpSpec {
    int32_t width = 1, height = 1;  // negative height: top-down
    uint16_t bpp = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> colours;  // 0x00RRGGBB
    std::vector<uint32_t> masks;    // three, written after a 40-byte header
    std::vector<uint8_t> bits;      // as they go in the file
};

// A packed bitmap: 40-byte header, masks, colour table, bits.
inline std::vector<uint8_t> PackedDib(const BmpSpec& s) {
    std::vector<uint8_t> b;
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(s.width));
    Put32(b, static_cast<uint32_t>(s.height));
    Put16(b, 1);
    Put16(b, s.bpp);
    Put32(b, s.compression);
    Put32(b, static_cast<uint32_t>(s.bits.size()));
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, static_cast<uint32_t>(s.colours.size()));
    Put32(b, 0);
    for (uint32_t m : s.masks) Put32(b, m);
    for (uint32_t c : s.colours) Put32(b, c);
    b.insert(b.end(), s.bits.begin(), s.bits.end());
    return b;
}

// A whole file: file header, then the packed bitmap.
inline std::vector<uint8_t> BmpFile(const BmpSpec& s) {
    const std::vector<uint8_t> dib = PackedDib(s);
    std::vector<uint8_t> b = {'B', 'M'};
    Put32(b, static_cast<uint32_t>(14 + dib.size()));
    Put32(b, 0);
    Put32(b, static_cast<uint32_t>(14 + dib.size() - s.bits.size()));
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// An 8-bit picture whose pixel (x, y), y from the top, is value(x, y); grey colour table.
template <typename Value>
std::vector<uint8_t> Bmp8(int32_t w, int32_t h, Value value) {
    BmpSpec s;
    s.width = w;
    s.height = h;
    s.bpp = 8;
    for (uint32_t i = 0; i < 256; ++i) s.colours.push_back(i * 0x010101u);
    const int32_t stride = (w + 3) & ~3;
    s.bits.assign(static_cast<size_t>(stride) * h, 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) s.bits[static_cast<size_t>(h - 1 - y) * stride + x] = static_cast<uint8_t>(value(x, y));
    }
    return BmpFile(s);
}

// ImageMagick's convert, for pictures in formats we do not write ourselves.
inline bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }
inline bool Convert(const std::string& args) { return std::system(("convert " + args + " 2>/dev/null").c_str()) == 0; }

}  // namespace mandra::bitmap_test
