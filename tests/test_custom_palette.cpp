/*
 * Checks the palette editor's operations on a span of entries, then the reading and writing of
 * palette files. The fixture fills a known ramp of colours, and the editor changes that array in
 * place, so a test runs an operation and compares the array with a snapshot taken earlier.
 * Selection, stencil and channel masks live in the editor and limit what an operation may touch.
 * Tests that loop over cases call SetUp again to restore the colours, but the editor's own state
 * carries over and has to be reset by hand. The file tests go through disk or straight to the
 * decoder, and the last one feeds it random bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "palette/custom_palette.h"

using namespace mandra;

namespace {

bool Same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Stops at the first differing entry and covers the animated entries, indices 0 to 235.
bool SamePalette(const CustomColours& a, const CustomColours& b) {
    for (int i = 0; i < kAnimatedIndexCount; ++i) {
        if (!Same(a[i], b[i])) return false;
    }
    return true;
}

// Declaration order matters: ctx takes the address of clock and editor is bound to colours, so
// each must be declared after what it uses. Because the editor works on colours itself, tests read
// results there and not from the editor.
struct EditorFixture : ::testing::Test {
    VirtualClock clock{1};
    EngineContext ctx{&clock};
    CustomColours colours{};
    CustomColours before{};
    CustomPaletteEditor editor{colours};

    // Runs before each test through the framework and is also called by hand between cases. It
    // restores the random seed, the ramp and the snapshot, but leaves the editor's stencil, masks,
    // selection and undo copy as they were.
    void SetUp() override {
        ctx.random.seed(1234);
        for (int i = 0; i < kAnimatedIndexCount; ++i) {
            // Red rises, green falls and blue steps by 7 modulo 256, so no two entries are equal
            // and the channels can be told apart. Entry 3 is (3, 252, 21); entry 40 is (40, 215,
            // 24), since 280 wraps to 24.
            colours[i] = Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>((i * 7) & 255)};
        }
        keep();
    }
    // Takes a new baseline; a test that edits colours directly calls this before comparing with
    // before again.
    void keep() { std::copy(std::begin(colours), std::end(colours), std::begin(before)); }
    // MANDRA_HOME must be set in the environment, since getenv returns null otherwise and a
    // std::string cannot be built from null.
    std::string temp_path(const char* name) { return std::string(std::getenv("MANDRA_HOME")) + "/" + name; }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete when the caller reads it. An existing file is truncated, which lets a loop
    // reuse one path.
    void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
};

}  // namespace

TEST_F(EditorFixture, StartsWithEntryZeroSelected) {
    int32_t first, last;
    ASSERT_TRUE(SelectedBounds(editor, first, last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    // The ends are given in descending order; the bounds must still come back as 12 and 30.
    SelectSpan(editor, 30, 12);
    ASSERT_TRUE(SelectedBounds(editor, first, last));
    EXPECT_EQ(first, 12);
    EXPECT_EQ(last, 30);
    ClearSelection(editor);
    EXPECT_FALSE(SelectedBounds(editor, first, last));
}

TEST_F(EditorFixture, EntryOperations) {
    struct Case {
        const char* name;
        void (*op)(CustomPaletteEditor&);
        int index;
        Rgb expected;  // entry index after the operation over 0..235 with entry 40 stencilled
    };
    // Entry 3 starts as (3, 252, 21). Negative takes each channel from 255, and Shift moves green
    // to red, blue to green and red to blue. Smooth leaves entry 1 at (1, 254, 7), because the
    // ramp is linear there: for green, (255 + 762 + 253) / 5 = 254.
    const Case cases[] = {
        {"Negative", Negative, 3, Rgb{252, 3, 234}},
        {"Shift", Shift, 3, Rgb{252, 21, 3}},
        // Smooth: (previous smoothed + 3 * own + next) / 5 along the span.
        {"Smooth", Smooth, 1, Rgb{(0 + 3 * 1 + 2) / 5, (255 + 3 * 254 + 253) / 5, (0 + 3 * 7 + 14) / 5}},
        {"Negative keeps a stencilled entry", Negative, 40, Rgb{40, 215, 24}},
        {"Smooth leaves entry 0 alone", Smooth, 0, Rgb{0, 255, 0}},
        {"Smooth leaves entry 235 alone", Smooth, 235, Rgb{235, 20, 109}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the untouched ramp, and the undo check below needs before to match it.
        SetUp();
        editor.stencil.fill(0);
        editor.stencil[40] = 1;
        SelectSpan(editor, 0, 235);
        c.op(editor);
        EXPECT_TRUE(Same(colours[c.index], c.expected))
            << int{colours[c.index].r} << " " << int{colours[c.index].g} << " " << int{colours[c.index].b};
        // The operation must have saved the whole palette as it was before the change.
        EXPECT_TRUE(std::equal(editor.undo.begin(), editor.undo.end(), std::begin(before), Same));
    }
}

// Smoothing runs upwards in place, so a single peak leaks down the span: entry 4 becomes 50, entry
// 5 (50 + 750) / 5 = 160, entry 6 160 / 5 = 32 and entry 7 32 / 5 = 6. Reading only unsmoothed
// neighbours would give 150, 50 and 0 for entries 5 to 7.
TEST_F(EditorFixture, SmoothUsesTheAlreadySmoothedPreviousEntry) {
    for (Rgb& e : colours) e = Rgb{0, 0, 0};
    colours[5] = Rgb{250, 0, 0};
    SelectSpan(editor, 0, 235);
    Smooth(editor);
    EXPECT_EQ(colours[4].r, 250 / 5);
    EXPECT_EQ(colours[5].r, (50 + 3 * 250) / 5);
    EXPECT_EQ(colours[6].r, (160 + 0) / 5);
    EXPECT_EQ(colours[7].r, 32 / 5);
}

TEST_F(EditorFixture, MaskedChannelsAreLeftAlone) {
    // The flags are in the order red, green, blue, and a nonzero flag locks the channel; here
    // green is locked.
    editor.masked = {0, 1, 0};
    SelectSpan(editor, 0, 235);
    Negative(editor);
    Shift(editor);
    for (int i = 0; i < kAnimatedIndexCount; ++i) ASSERT_EQ(colours[i].g, before[i].g);
    EXPECT_EQ(colours[3].r, 255 - 3) << "red takes the green of the shift, which is masked: red stays negated";
}

TEST_F(EditorFixture, ReverseNeedsThreeEntriesAndRespectsTheStencil) {
    struct Case {
        // A stencilled value of -1 means that no entry is protected in this case.
        int first, last, stencilled;
        // Pairs of an entry to check and the entry of the old palette whose colour it must now
        // hold. Equal numbers mean that the entry has not moved.
        std::vector<std::pair<int, int>> index_and_source;
    };
    const Case cases[] = {
        {0, 1, -1, {{0, 0}, {1, 1}}},
        {0, 2, -1, {{0, 2}, {1, 1}, {2, 0}}},
        {10, 15, -1, {{10, 15}, {11, 14}, {12, 13}, {13, 12}, {15, 10}}},
        {10, 15, 11, {{10, 15}, {11, 11}, {14, 14}, {15, 10}}},
        {10, 15, 14, {{11, 14}, {14, 11}}},  // only the lower entry of a pair is checked
    };
    for (const Case& c : cases) {
        SetUp();
        editor.stencil.fill(0);
        if (c.stencilled >= 0) editor.stencil[c.stencilled] = 1;
        SelectSpan(editor, c.first, c.last);
        Reverse(editor);
        // With 10..15 and entry 11 stencilled, the pair 11 and 14 stays put while 10 and 15 swap.
        // With 14 stencilled instead, 11 and 14 do swap, since 14 is the upper entry of its pair.
        for (auto [index, source] : c.index_and_source) {
            EXPECT_TRUE(Same(colours[index], before[source])) << c.first << ".." << c.last << " at " << index;
        }
    }
}

// Both ends keep their colours and the entries between are weighted by distance with integer
// division. For entry 11, one step of ten, red is (201 + 900) / 10 = 110 and blue is 2295 / 10 =
// 229.
TEST_F(EditorFixture, GradientFromTenToTwenty) {
    colours[10] = Rgb{100, 0, 255};
    colours[20] = Rgb{201, 50, 0};
    SelectSpan(editor, 10, 20);
    Gradient(editor);
    EXPECT_TRUE(Same(colours[10], Rgb{100, 0, 255}));
    EXPECT_TRUE(Same(colours[15], Rgb{(100 + 201) / 2, 25, 127}));
    EXPECT_TRUE(Same(colours[11], Rgb{(201 * 1 + 100 * 9) / 10, 5, 229}));
    EXPECT_TRUE(Same(colours[20], Rgb{201, 50, 0}));
    EXPECT_TRUE(Same(colours[21], before[21]));

    // The palette now holds the gradient, so the snapshot must be renewed before testing that
    // nothing changes.
    keep();
    SelectSpan(editor, 30, 31);
    Gradient(editor);
    EXPECT_TRUE(SamePalette(colours, before)) << "a span of two entries has no inside";
}

// Copying takes two selections: Begin remembers the current one as the source, and Finish writes
// to whatever is selected by then. The source is stretched or shrunk to the target's length, so
// ten entries onto twenty give target k the source entry k / 2.
TEST_F(EditorFixture, CopyToStretchesAndMergeToAverages) {
    SelectSpan(editor, 0, 9);
    BeginCopyTo(editor);
    SelectSpan(editor, 100, 119);
    FinishPendingCopy(editor);
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(Same(colours[100 + k], before[k / 2])) << k;
    EXPECT_TRUE(Same(colours[120], before[120]));
    EXPECT_EQ(editor.pending.kind, PendingKind::None);

    SetUp();
    editor.stencil[201] = 1;
    SelectSpan(editor, 0, 19);
    BeginMergeTo(editor);
    SelectSpan(editor, 200, 209);  // shrinking: every second source entry
    FinishPendingCopy(editor);
    EXPECT_EQ(colours[200].r, (200 + 0) / 2);
    // Target offset 2 of ten takes source entry 4 of twenty, and the two greens are averaged: (53
    // + 251) / 2 = 152.
    EXPECT_EQ(colours[202].g, (before[202].g + before[4].g) / 2);
    EXPECT_TRUE(Same(colours[201], before[201]));

    FinishPendingCopy(editor);  // nothing pending any more
    // The target is still selected, so a second merge would show: green would move on from 152 to
    // (152 + 251) / 2 = 201.
    EXPECT_EQ(colours[202].g, (before[202].g + before[4].g) / 2);
}

// Undo exchanges the palette with the saved copy, so a second Undo acts as a redo.
TEST_F(EditorFixture, UndoTwiceReturnsToTheStateAfterTheLastOperation) {
    SelectSpan(editor, 0, 235);
    Negative(editor);
    CustomColours after{};
    std::copy(std::begin(colours), std::end(colours), std::begin(after));
    Undo(editor);
    EXPECT_TRUE(SamePalette(colours, before));
    Undo(editor);
    EXPECT_TRUE(SamePalette(colours, after));
}

TEST_F(EditorFixture, StencilProtectsUntilCleared) {
    SelectSpan(editor, 50, 60);
    SetStencil(editor);
    SelectSpan(editor, 0, 235);
    Negative(editor);
    EXPECT_TRUE(Same(colours[55], before[55]));
    EXPECT_FALSE(Same(colours[49], before[49]));
    SelectSpan(editor, 55, 55);
    ClearStencil(editor);
    SelectSpan(editor, 0, 235);
    Negative(editor);
    // Entry 56 was protected both times. Entry 49 was negated twice, which gives the original
    // back, and entry 55 was negated once, after its stencil was cleared.
    EXPECT_TRUE(Same(colours[56], before[56]));
    EXPECT_TRUE(Same(colours[49], before[49]));
    EXPECT_FALSE(Same(colours[55], before[55]));
}

TEST_F(EditorFixture, SlidersSetOneEntryOrScaleASpan) {
    SelectEntry(editor, 7);
    editor.masked = {0, 0, 1};
    SliderMoved(editor, 1, 2, 3);
    // Ends the drag, so that the next move starts a new one with its own reference.
    SliderReleased(editor);
    EXPECT_TRUE(Same(colours[7], Rgb{1, 2, before[7].b}));

    SetUp();
    // SetUp does not touch the masks, and blue is still locked from the first half.
    editor.masked = {0, 0, 0};
    editor.stencil[12] = 1;
    SelectSpan(editor, 10, 20);
    // The first move on a span records the slider positions as the reference; later moves scale
    // each channel by new position over reference.
    SliderMoved(editor, 100, 100, 0);  // the drag starts: the reference
    EXPECT_EQ(editor.slider_reference[0], 100);
    SliderMoved(editor, 150, 50, 200);
    EXPECT_EQ(colours[10].r, 15);                         // 10 * 150 / 100
    EXPECT_EQ(colours[11].g, (255 - 11) * 50 / 100);
    EXPECT_EQ(colours[20].r, 30);
    // Entry 20 has blue 140, so 140 * 200 / 1 is far over the range and is clamped to 255.
    EXPECT_EQ(colours[20].b, 255) << "a reference of 0 scales as from 1, saturating";
    EXPECT_TRUE(Same(colours[12], before[12]));
    SliderMoved(editor, 250, 255, 0);
    // From the starting red, 20 * 250 / 100 = 50; scaling the already changed 30 would give 75.
    EXPECT_EQ(colours[20].r, 50) << "always scaled from the colours at the start of the drag";
    EXPECT_EQ(colours[10].g, 255);
    SliderReleased(editor);
    // A reference of -1 marks that no drag is under way.
    EXPECT_EQ(editor.slider_reference[0], -1);
    Undo(editor);
    EXPECT_TRUE(SamePalette(colours, before)) << "one undo step per drag";
}

TEST_F(EditorFixture, RandomGeneratorsChangeOnlyEditableEntries) {
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        SetUp();
        editor.stencil.fill(0);
        editor.stencil[60] = 1;
        editor.masked = {0, 0, 1};
        SelectSpan(editor, 20, 200);
        // Passing g picks the generator directly instead of taking the next in turn.
        RandomColours(editor, ctx, g);
        int changed = 0;
        for (int i = 0; i < kAnimatedIndexCount; ++i) {
            if (i < 20 || i > 200 || i == 60) {
                ASSERT_TRUE(Same(colours[i], before[i])) << i;
            }
            ASSERT_EQ(colours[i].b, before[i].b) << i;
            changed += !Same(colours[i], before[i]);
        }
        // The span has 180 editable entries; the bound is lower because a random colour may happen
        // to equal the old one.
        EXPECT_GT(changed, 100);
    }
}

TEST_F(EditorFixture, RandomTakesTheGeneratorsInTurn) {
    SelectSpan(editor, 0, 235);
    std::vector<int> turns;
    for (int n = 0; n < 5; ++n) {
        // Read before the call, because RandomColours without a generator number advances it,
        // wrapping from 3 to 0.
        turns.push_back(editor.next_random_generator);
        RandomColours(editor, ctx);
    }
    EXPECT_EQ(turns, (std::vector<int>{0, 1, 2, 3, 0}));
}

TEST_F(EditorFixture, ThreePointGradientPeaksInTheMiddle) {
    SelectSpan(editor, 0, 100);
    RandomColours(editor, ctx, 3);
    for (int c = 0; c < 3; ++c) {
        const auto channel = [&](int i) { return c == 0 ? colours[i].r : (c == 1 ? colours[i].g : colours[i].b); };
        EXPECT_GE(channel(50), 64);
        EXPECT_LE(channel(0), channel(50));
        EXPECT_LE(channel(100), channel(50));
        // The rise to the middle is checked step by step; past the middle only the last entry is
        // compared with the peak.
        for (int i = 1; i <= 50; ++i) ASSERT_GE(channel(i), channel(i - 1));
    }
}

TEST_F(EditorFixture, ExportedFilesReadBackIdentically) {
    const std::string path = temp_path("Scratch.PAL");
    ASSERT_TRUE(ExportPaletteFile(editor, path));
    // Eight header bytes and 236 entries of four bytes: 8 + 944 = 952.
    EXPECT_EQ(std::filesystem::file_size(path), 952u);
    std::ifstream in(path, std::ios::binary);
    unsigned char head[12];
    in.read(reinterpret_cast<char*>(head), 12);
    const unsigned char expected_head[12] = {0x00, 0x42, 0x00, 0x42, 0xB0, 0x03, 0, 0, 0, 255, 0, 1};
    EXPECT_TRUE(std::equal(head, head + 12, expected_head));

    CustomColours other{};
    CustomPaletteEditor reader(other);
    ASSERT_TRUE(ImportPaletteFile(reader, path));
    EXPECT_TRUE(SamePalette(other, colours));
    EXPECT_TRUE(ExportPaletteFile(other, path)) << "overwriting";
    EXPECT_EQ(std::filesystem::file_size(path), 952u);
    int others = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::getenv("MANDRA_HOME"))) {
        // The trailing dot in the prefix keeps the exported file itself out of the count; only
        // names that extend it are counted.
        others += entry.path().filename().string().rfind("Scratch.PAL.", 0) == 0;
    }
    EXPECT_EQ(others, 0) << "no temporary file is left behind";
    EXPECT_FALSE(ExportPaletteFile(colours, temp_path("missing-folder/x.PAL")));
}

TEST_F(EditorFixture, RawPaletteFiles) {
    std::vector<uint8_t> raw(768, 0);
    ASSERT_TRUE(DecodePaletteFile(raw.data(), raw.size(), colours));
    for (const Rgb& e : colours) ASSERT_TRUE(Same(e, Rgb{0, 0, 0}));

    // Triplet j holds (j % 64, (j + 1) % 64, (j + 2) % 64); entry i takes triplet i * 256 / 237
    // with red from its third byte, green from its first, blue from its second.
    for (int j = 0; j < 256; ++j) {
        raw[3 * j] = static_cast<uint8_t>(j % 64);
        raw[3 * j + 1] = static_cast<uint8_t>((j + 1) % 64);
        raw[3 * j + 2] = static_cast<uint8_t>((j + 2) % 64);
    }
    raw[3 * 255 + 2] = 200;  // not a six-bit value
    ASSERT_TRUE(DecodePaletteFile(raw.data(), raw.size(), colours));
    for (int i : {0, 1, 100, 235}) {
        const int j = i * 256 / 237;
        if (j == 255) continue;
        // Six-bit values are scaled by 4. Entry 100 takes triplet 25600 / 237 = 108, which holds
        // (44, 45, 46), so the result is (184, 176, 180).
        EXPECT_TRUE(Same(colours[i], Rgb{static_cast<uint8_t>((j + 2) % 64 * 4), static_cast<uint8_t>(j % 64 * 4),
                                         static_cast<uint8_t>((j + 1) % 64 * 4)}))
            << i;
    }
    // The last entry reaches only triplet 253, so the value 200 put into triplet 255 ends up in no
    // entry, and it does not make decoding fail either.
    EXPECT_EQ(235 * 256 / 237, 253);
}

TEST_F(EditorFixture, BadFilesLeaveThePaletteUnchanged) {
    const std::vector<uint8_t> good = EncodePaletteFile(colours);
    auto with_length = [&](uint32_t length) {
        std::vector<uint8_t> b = good;
        for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(length >> (8 * k));
        return b;
    };
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> garbage(952, 0x5A);
    std::vector<uint8_t> magic_only(good.begin(), good.begin() + 4);
    // Each input breaks one of the two accepted forms: a header followed by enough data for its
    // length, or exactly 768 bytes without a header.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"empty", {}},
        {"magic only", magic_only},
        {"one byte short", truncated},
        {"length 944 in a file of 100 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"garbage", garbage},
        {"raw 767", std::vector<uint8_t>(767, 1)},
        {"raw 769", std::vector<uint8_t>(769, 1)},
    };
    CustomColours target{};
    for (int i = 0; i < kAnimatedIndexCount; ++i) target[i] = Rgb{9, 9, static_cast<uint8_t>(i)};
    CustomColours kept{};
    std::copy(std::begin(target), std::end(target), std::begin(kept));
    CustomPaletteEditor reader(target);
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const std::string path = temp_path("bad.PAL");
        write_file(path, bytes);
        EXPECT_FALSE(ImportPaletteFile(reader, path));
        EXPECT_TRUE(SamePalette(target, kept));
        // The undo copy must also equal the palette, so that Undo after a failed import changes
        // nothing.
        EXPECT_TRUE(std::equal(reader.undo.begin(), reader.undo.end(), std::begin(kept), Same));
    }
    EXPECT_FALSE(ImportPaletteFile(reader, temp_path("does-not-exist.PAL")));
    EXPECT_FALSE(ImportPaletteFile(reader, std::getenv("MANDRA_HOME"))) << "a folder";
    EXPECT_TRUE(SamePalette(target, kept));
}

TEST_F(EditorFixture, ShorterDataReplacesOnlyLeadingEntries) {
    std::vector<uint8_t> file = EncodePaletteFile(before);
    // Keeps the header and two entries of four bytes; the length field is then cut to 8 to match.
    file.resize(8 + 8);
    file[4] = 8;
    // The second length byte must be cleared too: 944 is 0x03B0, and a leftover 0x03 would make
    // the length 776.
    file[5] = 0;
    file[8] = 77;
    file[12] = 88;
    CustomColours target{};
    ASSERT_TRUE(DecodePaletteFile(file.data(), file.size(), target));
    EXPECT_EQ(target[0].r, 77);
    EXPECT_EQ(target[1].r, 88);
    // The data ends after two entries, so entry 2 keeps the value it had before decoding.
    EXPECT_TRUE(Same(target[2], Rgb{0, 0, 0}));
}

// Files of other programs carry a larger length field or bytes after the palette: the first 944
// bytes of entries are read, the rest ignored.
TEST_F(EditorFixture, LongFilesReadTheFirst944Bytes) {
    const std::vector<uint8_t> good = EncodePaletteFile(colours);
    // Writes the length little-endian into bytes 4 to 7. The vector is taken by value, so good and
    // trailing stay unchanged for the other cases.
    auto with_length = [&](std::vector<uint8_t> b, uint32_t length) {
        for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(length >> (8 * k));
        return b;
    };
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), 300, 0xEE);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"bytes after the palette", trailing},
        {"length 945", with_length(good, 945)},
        {"length 2^32 - 1 and trailing bytes", with_length(trailing, 0xFFFFFFFFu)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        CustomColours target{};
        CustomPaletteEditor reader(target);
        const std::string path = temp_path("long.PAL");
        write_file(path, bytes);
        ASSERT_TRUE(ImportPaletteFile(reader, path));
        EXPECT_TRUE(SamePalette(target, colours));
    }
}

TEST(PaletteFileFuzz, RandomContentNeverCrashesAndOnlyValidFormsSucceed) {
    // A fixed seed makes the same inputs come back in each run with the same C library.
    std::srand(4242);
    std::vector<uint8_t> bytes;
    for (int round = 0; round < 5000; ++round) {
        const size_t size = static_cast<size_t>(std::rand() % 1100);
        bytes.resize(size);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(std::rand());
        // Random bytes would almost never form the header, so about half of the long enough inputs
        // get one, and about half of those also get a length that fits the size exactly. The rest
        // keep a random length, which is usually huge.
        if (size >= 8 && std::rand() % 2) {
            bytes[0] = 0x00, bytes[1] = 0x42, bytes[2] = 0x00, bytes[3] = 0x42;
            if (std::rand() % 2) {
                const uint32_t length = static_cast<uint32_t>(size - 8);
                for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<uint8_t>(length >> (8 * k));
            }
        }
        CustomColours colours{};
        const bool ok = DecodePaletteFile(bytes.data(), bytes.size(), colours);
        // The size test comes first, so the header bytes are not read from a shorter input.
        const bool magic = size >= 8 && bytes[0] == 0 && bytes[1] == 0x42 && bytes[2] == 0 && bytes[3] == 0x42;
        // The top byte is widened to unsigned before the shift, because shifting it as an int
        // could reach the sign bit.
        const uint32_t length = magic ? (bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t{bytes[7]} << 24) : 0;
        // Lengths above 944 count as 944, so with a huge length the input needs 952 bytes. The
        // header takes precedence over the raw form: 768 bytes that start with it are valid only
        // if the length is at most 760.
        const bool valid = magic ? size - 8 >= std::min<uint32_t>(length, 944) : size == 768;
        ASSERT_EQ(ok, valid) << size;
    }
}
