// Picking picture files from masks and loading them, numbered animations included.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "tests/bitmap_test_files.h"
#include "tests/runloop_fixture.h"

using namespace mandra;
using namespace mandra::bitmap_test;

namespace {

// Each test writes small bitmaps into a private folder and asks the mask matching, the picking or
// the loading which file it chose. Every picture is one pixel, so its value tells which file was
// read. Sequential picking advances a process-wide last-file index, which is set to 0 before each
// test because the expected picks count from there. An animation's position lives in a cursor that
// the caller keeps between loads.
class ImageFiles : public ::testing::Test {
protected:
    test::PrivateHome home;
    void SetUp() override { LastFileIndex().store(0); }
    std::string Path(const std::string& name) const { return home.dir() + "/" + name; }
    // A 1 x 1 picture of value v.
    void Picture(const std::string& name, int v) {
        WriteFile(Path(name), Bmp8(1, 1, [v](int, int) { return v; }));
    }
    int ValueOf(const DibPicture& p) const { return p.bits.empty() ? -1 : p.bits[0]; }
};

TEST_F(ImageFiles, MasksMatchWithoutRegardToCaseAndCountFolders) {
    Picture("a.bmp", 1);
    Picture("B.BMP", 2);
    Picture("c.Bmp", 3);
    Picture("d.png", 4);
    mkdir(Path("e.bmp").c_str(), 0700);
    // The folder e.bmp counts as the fourth match beside the three files, whatever the case of
    // their extensions.
    EXPECT_EQ(MatchingEntries(Path("*.BMP")).size(), 4u);
    EXPECT_EQ(MatchingEntries(Path("*.*")).size(), 5u);
    EXPECT_EQ(MatchingEntries(Path("?.png")).size(), 1u);
    EXPECT_EQ(MatchingEntries(Path("b.bmp")).size(), 1u);
    EXPECT_TRUE(MatchingEntries(Path("*.gif")).empty());
    EXPECT_TRUE(MatchingEntries(home.dir() + "/missing/*.bmp").empty());
}

TEST_F(ImageFiles, SequentialPicksRunSecondThirdFirst) {
    for (const char* n : {"x.bmp", "y.bmp", "z.bmp"}) Picture(n, 0);
    const std::vector<std::string> listed = MatchingEntries(Path("*.bmp"));
    ASSERT_EQ(listed.size(), 3u);
    // The index is raised before it is used and wraps at the number of matches: from 0 it gives 1,
    // 2, then 3 wraps to 0. Names are compared through the listing, so the test doesn't depend on
    // the folder's order.
    for (size_t expect : {1u, 2u, 0u, 1u, 2u}) {
        std::string picked;
        ASSERT_TRUE(PickImageFile(Path("*.bmp"), false, nullptr, &picked));
        EXPECT_EQ(picked, Path(listed[expect]));
        EXPECT_EQ(LastFileIndex().load(), static_cast<int32_t>(expect));
    }
}

TEST_F(ImageFiles, OneMatchAlwaysAndRandomPicksFollowTheNumber) {
    Picture("only.bmp", 0);
    for (int i = 0; i < 4; ++i) {
        std::string picked;
        ASSERT_TRUE(PickImageFile(Path("*.bmp"), i % 2 == 0, [] { return 12345; }, &picked));
        EXPECT_EQ(picked, Path("only.bmp"));
    }
    for (const char* n : {"p.bmp", "q.bmp"}) Picture(n, 0);
    const std::vector<std::string> listed = MatchingEntries(Path("*.bmp"));
    std::string picked;
    ASSERT_TRUE(PickImageFile(Path("*.bmp"), true, [] { return 7; }, &picked));
    EXPECT_EQ(picked, Path(listed[7 % 3]));
    EXPECT_EQ(LastFileIndex().load(), 1);
    // A mask without a match fails and also empties the name left by the pick before.
    EXPECT_FALSE(PickImageFile(Path("*.gif"), false, nullptr, &picked));
    EXPECT_TRUE(picked.empty());
}

TEST_F(ImageFiles, NumberedAnimationTurnsAtBothEnds) {
    for (int f = 1; f <= 3; ++f) Picture("Anim." + std::to_string(f), f);
    AnimationCursor cursor;
    std::vector<int> shown;
    for (int i = 0; i < 8; ++i) {
        DibPicture p;
        ASSERT_TRUE(LoadImageFile(Path("Anim.1"), false, nullptr, cursor, nullptr, &p));
        shown.push_back(ValueOf(p));
    }
    // An end frame is shown twice as the direction turns, which gives 3, 3 and later 1, 1. The
    // same path is passed each time; only the cursor moves.
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 3, 2, 1, 1, 2}));
}

TEST_F(ImageFiles, NamesGoToTheReaderOrToTheImporter) {
    Picture("pic.DIB", 9);
    WriteFile(Path("pic.jpeg"), {1, 2, 3});
    AnimationCursor cursor;
    std::vector<std::string> imported;
    auto importer = [&](const std::string& file, DibPicture* out) {
        imported.push_back(file);
        out->width = out->height = 1;
        out->bits_per_pixel = 8;
        out->bits = {42, 0, 0, 0};
        return true;
    };
    DibPicture p;
    ASSERT_TRUE(LoadImageFile(Path("*.dib"), false, nullptr, cursor, importer, &p));
    EXPECT_EQ(ValueOf(p), 9);
    EXPECT_TRUE(imported.empty());
    ASSERT_TRUE(LoadImageFile(Path("*.jpeg"), false, nullptr, cursor, importer, &p));
    EXPECT_EQ(ValueOf(p), 42);
    EXPECT_EQ(imported, std::vector<std::string>{Path("pic.jpeg")});
    EXPECT_FALSE(LoadImageFile(Path("*.jpeg"), false, nullptr, cursor, nullptr, &p));
    WriteFile(Path("bad.rle"), {'B', 'M', 0});
    // The importer would answer true, so this failure shows that a damaged .rle is not handed on
    // to it.
    EXPECT_FALSE(LoadImageFile(Path("bad.rle"), false, nullptr, cursor, importer, &p));
}

}  // namespace
