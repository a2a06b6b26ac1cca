// The converter's row paths (four-lookup inserts, byte permutes, streamed stores, plain lookups) against a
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

// Which blocks of a row hold pixels to show again, and which pixels: the vector path against the
// rule pixel by pixel, for rows of every length around the block size, sets of recoloured entries
// in either half of the nibble tables, and changes at the ends of blocks.
TEST(PresentRows, MarkedBlocksHoldExactlyThePixelsToShowAgain) {
    struct SetCase {
        const char* name;
        std::vector<int> entries;
    };
    const SetCase sets[] = {
        {"no colour changed", {}},
        {"one entry in the low half", {12}},
        {"one entry in the high half", {200}},
        {"entries 0 and 255", {0, 255}},
        {"the animated range", {}},  // filled below: 10 to 245
        {"every entry", {}},         // filled below
    };
    std::mt19937 rng(21);
    int wrong = 0;
    for (size_t k = 0; k < std::size(sets); ++k) {
        EntrySet recoloured;
        for (int e : sets[k].entries) recoloured.add(static_cast<uint8_t>(e));
        if (k == 4)
            for (int e = 10; e < 246; ++e) recoloured.add(static_cast<uint8_t>(e));
        if (k == 5)
            for (int e = 0; e < 256; ++e) recoloured.add(static_cast<uint8_t>(e));
        for (int32_t count : {1, 31, 32, 33, 63, 64, 65, 200, 1920, 4100}) {
            for (int round = 0; round < 4; ++round) {
                // Mostly entries nobody recoloured, a few changed pixels, some at block ends.
                std::vector<uint8_t> shown(static_cast<size_t>(count)), now;
                for (uint8_t& e : shown) e = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 1 + rng() % 8);
                now = shown;
                for (int c = 0; c < 3; ++c) now[rng() % count] ^= 0x40;
                if (count > 32) now[31] ^= 0x01;
                now[count - 1] ^= round == 0 ? 0x02 : 0;
                std::vector<uint64_t> blocks(static_cast<size_t>(RowBlockWords(count)), ~uint64_t{0});
                std::vector<uint32_t> masks(static_cast<size_t>((count + 31) / 32), 0xDEADBEEF);
                const bool any = MarkBlocksToShow(now.data(), shown.data(), count, recoloured, blocks.data(), masks.data());
                bool want_any = false;
                for (int32_t b = 0; b * 32 < count; ++b) {
                    uint32_t want = 0;
                    for (int32_t i = 0; i < 32 && b * 32 + i < count; ++i)
                        if (NeedsShowing(now.data(), shown.data(), b * 32 + i, recoloured)) want |= uint32_t{1} << i;
                    want_any = want_any || want != 0;
                    wrong += masks[static_cast<size_t>(b)] != want;
                    wrong += ((blocks[static_cast<size_t>(b / 64)] >> (b % 64)) & 1) != (want != 0);
                }
                for (int32_t b = (count + 31) / 32; b < RowBlockWords(count) * 64; ++b)
                    wrong += ((blocks[static_cast<size_t>(b / 64)] >> (b % 64)) & 1) != 0;  // past the row: clear
                wrong += any != want_any;
            }
        }
        EXPECT_EQ(wrong, 0) << sets[k].name;
    }
}

TEST(PresentRows, ChangedEntriesAreTheEntriesWhoseColoursDiffer) {
    ColourTable a{}, b{};
    for (int e = 0; e < 256; ++e) a[e] = b[e] = 0x010101u * static_cast<uint32_t>(e);
    EXPECT_TRUE(ChangedEntries(a, b).empty());
    b[0] = 1;
    b[63] ^= 0x100;
    b[64] ^= 0x10000;
    b[255] = 0;
    const EntrySet set = ChangedEntries(a, b);
    for (int e = 0; e < 256; ++e) EXPECT_EQ(set.has(static_cast<uint8_t>(e)), e == 0 || e == 63 || e == 64 || e == 255) << e;
}

}  // namespace
