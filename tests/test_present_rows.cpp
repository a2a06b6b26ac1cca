// The converter's row paths (gathers, byte permutes, streamed stores, plain lookups) against a
// lookup pixel by pixel: every length, every start within a cache line, tables with and without
// a top byte, and whole frames with padded rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/present.h"
#include "platform/raster.h"

using namespace mandra;

namespace {

struct TableCase {
    const char* name;
    bool top_byte;  // the tables the program makes have none; a caller's may
};

ColourTable RandomTable(std::mt19937& rng, bool top_byte) {
    ColourTable t;
    for (uint32_t& c : t) c = top_byte ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng()) & 0xFFFFFF;
    return t;
}

TEST(PresentRows, EveryLengthAndStartMatchesTheLookup) {
    const TableCase cases[] = {{"0x00RRGGBB colours", false}, {"colours with a top byte", true}};
    std::mt19937 rng(3);
    std::vector<uint8_t> entries(700);
    for (uint8_t& e : entries) e = static_cast<uint8_t>(rng());
    for (const TableCase& c : cases) {
        ColourTable table = RandomTable(rng, c.top_byte);
        int wrong = 0;
        for (int stream = 0; stream < 2; ++stream)
            for (int32_t start = 0; start < 17; ++start)
                for (int32_t count = 0; count <= 600; count += count < 140 ? 1 : 37) {
                    std::vector<uint32_t> out(static_cast<size_t>(count) + 40, 0xDEADBEEF);
                    ConvertRowToXrgb(entries.data() + start, count, table.data(), out.data() + start, stream != 0);
                    FinishStreamedRows();
                    for (int32_t x = 0; x < count; ++x) wrong += out[start + x] != table[entries[start + x]];
                    for (int32_t x = 0; x < start; ++x) wrong += out[x] != 0xDEADBEEF;
                    for (size_t x = static_cast<size_t>(start + count); x < out.size(); ++x) wrong += out[x] != 0xDEADBEEF;
                }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// One table after another through the same thread: a row never shows the colours of the last one.
TEST(PresentRows, ANewTableIsUsedAtOnce) {
    std::mt19937 rng(9);
    std::vector<uint8_t> entries(1920);
    for (uint8_t& e : entries) e = static_cast<uint8_t>(rng());
    ColourTable table = RandomTable(rng, false);
    std::vector<uint32_t> out(entries.size());
    int wrong = 0;
    for (int round = 0; round < 6; ++round) {
        table[entries[round * 100]] ^= 0x010203u << (round % 2);  // one colour changed in place
        if (round == 3) table[0] |= 0xFF000000u;                  // and once a top byte
        ConvertRowToXrgb(entries.data(), static_cast<int32_t>(entries.size()), table.data(), out.data(), false);
        for (size_t x = 0; x < entries.size(); ++x) wrong += out[x] != table[entries[x]];
    }
    EXPECT_EQ(wrong, 0);
}

TEST(PresentRows, WholeFramesWithPaddedRowsMatchTheLookup) {
    std::mt19937 rng(4);
    struct Frame {
        int32_t width, height, stride, pitch;
    };
    const Frame frames[] = {{1920, 140, 1920, 1920 * 4}, {333, 201, 336, 333 * 4 + 12}, {640, 480, 640, 640 * 4 + 4}};
    for (const Frame& f : frames) {
        std::vector<uint8_t> entries(static_cast<size_t>(f.stride) * f.height);
        for (uint8_t& e : entries) e = static_cast<uint8_t>(rng());
        const ColourTable table = RandomTable(rng, false);
        std::vector<uint32_t> out(static_cast<size_t>(f.pitch / 4) * f.height + 1, 0xDEADBEEF);
        ConvertToXrgb(entries.data(), f.width, f.height, f.stride, table, out.data(), f.pitch);
        int wrong = 0;
        for (int32_t y = 0; y < f.height; ++y)
            for (int32_t x = 0; x < f.pitch / 4; ++x) {
                const uint32_t got = out[static_cast<size_t>(y) * (f.pitch / 4) + x];
                wrong += x < f.width ? got != table[entries[static_cast<size_t>(y) * f.stride + x]] : got != 0xDEADBEEF;
            }
        EXPECT_EQ(wrong, 0) << f.width << " x " << f.height;
    }
}

}  // namespace
