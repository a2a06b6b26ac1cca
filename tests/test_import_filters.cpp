// The graphics import filters: the list in the store, finding a filter, calling it, walking the
// metafile it returns, and our own SDL2_image filter library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mandra/imgfilter.h"
#include "platform/image_chooser.h"
#include "platform/import_filters.h"
#include "platform/registry_store.h"
#include "tests/bitmap_test_files.h"
#include "tests/runloop_fixture.h"

using namespace mandra;
using namespace mandra::bitmap_test;

namespace {

// These tests register filter libraries in a private registry store, write small input files, and
// follow a picture from the filter search through the library call to the bitmap found in the
// returned metafile. Helpers build the metafiles byte by byte, so that single fields can be
// damaged. The fixture reads back the progress option and the loader's state, since a call must
// leave neither changed. The chooser tests use the same store for its file types and previews.
std::string LibraryFolder() {
    const char* bin = std::getenv("MANDRA_TEST_BIN");
    return std::string(bin ? bin : ".") + "/../lib/";
}
// The kind picks one of several small libraries that each behave differently; kind 0 is the one
// that works, and the failure table below shows what the others do.
std::string TestFilter(int kind) { return LibraryFolder() + "libmandra_test_filter" + std::to_string(kind) + ".so"; }

// A memory metafile: the header, the given records (function, parameter bytes), the end record.
std::vector<uint8_t> Metafile(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& records) {
    std::vector<uint8_t> body;
    for (const auto& [function, params] : records) {
        std::vector<uint8_t> p = params;
        // Record sizes are counted in 16-bit words, so odd parameters get a padding byte. Without
        // it the division below would drop half a word and the next record would be looked for one
        // byte too early.
        if (p.size() % 2) p.push_back(0);
        // The size includes the record's own 6-byte head: 4 parameter bytes give (6 + 4) / 2 = 5
        // words.
        Put32(body, static_cast<uint32_t>((6 + p.size()) / 2));
        Put16(body, function);
        body.insert(body.end(), p.begin(), p.end());
    }
    // The end record is just a head, 3 words long with function 0.
    Put32(body, 3);
    Put16(body, 0);
    std::vector<uint8_t> m;
    Put16(m, 1);
    Put16(m, 9);
    Put16(m, 0x300);
    // The total is in words too and covers the 18-byte header, so the body must be complete before
    // the header is written.
    Put32(m, static_cast<uint32_t>((18 + body.size()) / 2));
    Put16(m, 0);
    Put32(m, 0);
    Put16(m, 0);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// A bitmap record's parameters: filler up to where its bitmap starts, then the bitmap.
std::vector<uint8_t> BitmapParams(size_t offset, const std::vector<uint8_t>& dib) {
    // The offset counts from the start of the record, whose 6-byte head Metafile() adds itself, so
    // offset 28 needs 22 filler bytes. It must be at least 6, or the unsigned subtraction wraps.
    std::vector<uint8_t> p(offset - 6, 0);
    p.insert(p.end(), dib.begin(), dib.end());
    return p;
}

std::vector<uint8_t> TinyDib(uint8_t value) {
    BmpSpec s;
    s.width = 2;
    s.height = 1;
    s.bpp = 8;
    s.colours.assign(256, 0);
    // Two 8-bit pixels, then two zeros, because a row is padded to a multiple of 4 bytes.
    s.bits = {value, value, 0, 0};
    return PackedDib(s);
}

class ImportFilters : public ::testing::Test {
protected:
    test::PrivateHome home;
    RegistryStore store{home.dir() + "/registry.reg"};

    std::string Path(const std::string& name) const { return home.dir() + "/" + name; }
    // Adds one filter the way an installed one appears: a key under the filter list with three
    // text values. The list is read back by index, and the tests name their keys in alphabetical
    // order to match.
    void Register(const std::string& key, const std::string& ext, const std::string& path) {
        const std::string k = std::string(kImportFilterKey) + "\\" + key;
        ASSERT_EQ(store.CreateKey(kHiveLocalMachine, k), kRegOk);
        for (auto [name, text] : {std::pair<const char*, std::string>{"Name", key}, {"Extensions", ext}, {"Path", path}}) {
            // The size includes the terminating zero, which Option() relies on when it reads such
            // a text back as a C string.
            store.SetValue(kHiveLocalMachine, k, name, kRegString, text.c_str(), text.size() + 1);
        }
    }
    // Gives a missing value its own text, so that a comparison can tell an option that was removed
    // from one that was set back.
    std::string Option(const std::string& key) {
        RegValue v;
        if (store.QueryValue(kHiveLocalMachine, std::string(kImportFilterKey) + "\\" + key + "\\Options",
                             kShowProgressDialog, &v) != kRegOk) {
            return "(absent)";
        }
        return std::string(reinterpret_cast<const char*>(v.data.data()));
    }
    bool Loaded(const std::string& library) {
        // RTLD_NOLOAD returns a handle only if the library is already in the process. It also
        // takes a reference, which must be given back or the check itself would keep the library
        // loaded.
        void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h != nullptr) dlclose(h);
        return h != nullptr;
    }
};

TEST(FilterExtension, FromTheLastDotAfterTheLastSeparator) {
    // Both slash and backslash end the search for a dot, and a space after the dot leaves no
    // extension. JPEG in either case becomes ".jpg", while other extensions keep their case, as in
    // ".GZ".
    const struct {
        const char* file;
        const char* ext;
    } cases[] = {{"/p/photo.JPEG", ".jpg"}, {"/p/x.jpeg", ".jpg"}, {"/p/x.png", ".png"}, {"/p.d/file", ""},
                 {"a.b c", ""},           {"C:\\a.b\\c", ""},      {"noext", ""},         {"/p/x.tar.GZ", ".GZ"}};
    for (const auto& c : cases) EXPECT_EQ(FilterExtension(c.file), c.ext) << c.file;
}

TEST_F(ImportFilters, TheListAndTheSearch) {
    Register("A_JPG", "JPG", TestFilter(0));
    Register("B_PNG", "png", Path("missing.so"));
    Register("C_LONG", std::string(50, 'e'), TestFilter(0));
    ImportFilterEntry e;
    ASSERT_TRUE(EnumImportFilters(store, 0, &e));
    EXPECT_EQ(e.key, "A_JPG");
    EXPECT_EQ(e.extensions, "JPG");
    EXPECT_EQ(e.path, TestFilter(0));
    ASSERT_TRUE(EnumImportFilters(store, 2, &e));
    // The 50 letters are cut to the longest extension that an entry holds.
    EXPECT_EQ(e.extensions.size(), kFilterExtensionChars);
    EXPECT_FALSE(EnumImportFilters(store, 3, &e));

    std::string library, key;
    ASSERT_TRUE(FindImportFilter(store, "/p/photo.jpeg", &library, &key));  // ".jpeg" through the "jpg" filter
    EXPECT_EQ(library, TestFilter(0));
    EXPECT_EQ(key, "A_JPG");
    EXPECT_FALSE(FindImportFilter(store, "/p/photo.png", &library, &key));  // its path names no file
    EXPECT_FALSE(FindImportFilter(store, "/p/photo.gif", &library, &key));
    // No filter is registered for PCX, so the built-in fallback name answers, with an empty key
    // because it has no entry in the list.
    ASSERT_TRUE(FindImportFilter(store, "/p/x.PCX", &library, &key));
    EXPECT_EQ(library, kFallbackPcxFilter);
    EXPECT_EQ(key, "");
}

TEST_F(ImportFilters, EveryBitmapRecordKind) {
    Register("T", "tst", TestFilter(0));
    // Each record kind has a different number of parameters before its bitmap, so the offset,
    // counted from the record's start, depends on the function.
    const struct {
        uint16_t function;
        size_t offset;
    } kinds[] = {{MANDRA_META_DIBBITBLT, 22}, {MANDRA_META_DIBSTRETCHBLT, 26}, {MANDRA_META_SETDIBTODEV, 24},
                 {MANDRA_META_STRETCHDIB, 28}};
    uint8_t value = 10;
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.function);
        // Another record first (SetBkColor), then the bitmap.
        WriteFile(Path("pic.tst"), Metafile({{0x0201, {1, 2, 3, 4}}, {k.function, BitmapParams(k.offset, TinyDib(value))}}));
        DibPicture pic;
        std::string reason;
        ASSERT_TRUE(ImportPicture(store, Path("pic.tst"), &pic, &reason)) << reason;
        EXPECT_EQ(pic.width, 2);
        EXPECT_EQ(pic.bits[1], value);
        EXPECT_EQ(Option("T"), "(absent)");  // "No" during the call, absent again after it
        EXPECT_FALSE(Loaded(TestFilter(0)));
        // A new value for each kind, so that a picture left from the previous round can't pass.
        ++value;
    }
}

TEST_F(ImportFilters, EachFailureUnloadsTheFilterAndRestoresTheOption) {
    const std::vector<uint8_t> no_bitmap = Metafile({{0x0201, {1, 2, 3, 4}}});
    std::vector<uint8_t> overlong = Metafile({{MANDRA_META_STRETCHDIB, BitmapParams(28, TinyDib(1))}});
    // Byte 18 is the first after the header, the low byte of the first record's size. The total in
    // the header stays as it was.
    overlong[18] = 0xFF;  // the record's size runs past the metafile
    std::vector<uint8_t> zero_record = no_bitmap;
    // A walk that steps by the record's size would stay on this record for ever, so a size of 0
    // has to end it as a failure.
    zero_record[18] = zero_record[19] = zero_record[20] = zero_record[21] = 0;
    // Kinds 1 to 4 fail inside the filter library, at a later stage each time. The rows with kind
    // 0 get through the call and fail on the metafile that comes back.
    const struct Case {
        const char* what;
        int kind;
        std::vector<uint8_t> file;
    } cases[] = {
        {"no ImportGr", 1, no_bitmap},
        {"GetFilterInfo answers 3", 2, no_bitmap},
        {"ImportGr fails", 3, no_bitmap},
        {"no metafile", 4, no_bitmap},
        {"a metafile without a bitmap record", 0, no_bitmap},
        {"a record past the end", 0, overlong},
        {"a record of size 0", 0, zero_record},
        {"not a metafile", 0, {1, 2, 3}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = "F" + std::to_string(n);
        const std::string ext = "f" + std::to_string(n++);
        Register(key, ext, TestFilter(c.kind));
        // n has already been raised, so the first, third, fifth and seventh cases start with "Yes"
        // and the others without the option. Both ways of restoring it are covered: writing the
        // old text back and removing the value.
        if (n % 2) {
            const std::string options = std::string(kImportFilterKey) + "\\" + key + "\\Options";
            store.CreateKey(kHiveLocalMachine, options);
            store.SetValue(kHiveLocalMachine, options, kShowProgressDialog, kRegString, "Yes", 4);
        }
        const std::string before = Option(key);
        WriteFile(Path("pic." + ext), c.file);
        ImportedPicture imported;
        std::string reason;
        EXPECT_FALSE(ImportWithFilter(store, Path("pic." + ext), &imported, &reason));
        EXPECT_FALSE(reason.empty());
        // After a failure the caller gets no metafile and so has none to release.
        EXPECT_EQ(imported.metafile, nullptr);
        EXPECT_FALSE(Loaded(TestFilter(c.kind)));
        EXPECT_EQ(Option(key), before);
    }
    ImportedPicture imported;
    // No filter is registered for this extension, and a caller that wants no reason may pass null.
    EXPECT_FALSE(ImportWithFilter(store, Path("pic.none"), &imported, nullptr));
}

TEST_F(ImportFilters, RegisteredOnlyWhenTheListIsEmpty) {
    const std::string own = LibraryFolder() + "libmandra-imgfilter.so";
    // A library that doesn't exist registers nothing. The list stays empty, which is why the next
    // call can still fill it.
    EXPECT_EQ(RegisterImportFilters(store, Path("missing.so"), false), 0);
    EXPECT_EQ(RegisterImportFilters(store, own, false), static_cast<int32_t>(kOwnFilterFormatCount));
    EXPECT_EQ(RegisterImportFilters(store, own, false), 0);
    ImportFilterEntry e;
    // One entry for each format: the last valid index is the count less one, so the repeated call
    // added no duplicates.
    EXPECT_TRUE(EnumImportFilters(store, static_cast<uint32_t>(kOwnFilterFormatCount) - 1, &e));
    EXPECT_FALSE(EnumImportFilters(store, static_cast<uint32_t>(kOwnFilterFormatCount), &e));
}

// Our SDL2_image filter: a JPEG (as ".jpeg") comes as 24 bits, a palette PNG and a GIF as 8 bits
// with their colours.
TEST_F(ImportFilters, OwnFilterLibraryReadsCommonFormats) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    ASSERT_GT(RegisterImportFilters(store, LibraryFolder() + "libmandra-imgfilter.so", false), 0);
    ASSERT_TRUE(Convert("-size 40x30 gradient:white-black " + Path("g.jpeg")));
    ASSERT_TRUE(Convert("-size 40x30 xc:red -colors 2 PNG8:" + Path("p.png")));
    ASSERT_TRUE(Convert("-size 40x30 xc:blue " + Path("b.gif")));
    ASSERT_TRUE(Convert("-size 40x30 gradient:red-blue -type truecolor " + Path("t.tga")));
    const struct {
        const char* name;
        int32_t bpp;
    } cases[] = {{"g.jpeg", 24}, {"p.png", 8}, {"b.gif", 8}, {"t.tga", 24}};
    for (const auto& c : cases) {
        DibPicture pic;
        std::string reason;
        ASSERT_TRUE(ImportPicture(store, Path(c.name), &pic, &reason)) << c.name << ": " << reason;
        EXPECT_EQ(pic.width, 40) << c.name;
        EXPECT_EQ(pic.height, 30) << c.name;
        EXPECT_EQ(pic.bits_per_pixel, c.bpp) << c.name;
    }
    DibPicture jpeg;
    ASSERT_TRUE(ImportPicture(store, Path("g.jpeg"), &jpeg, nullptr));
    // Bottom-up: the first row is the gradient's black end, the last its white end.
    EXPECT_LT(jpeg.bits[0], 40);
    // Row 29 is the last of 30, and rows are stride() bytes apart, padding included.
    EXPECT_GT(jpeg.bits[static_cast<size_t>(29) * jpeg.stride()], 215);
    DibPicture png;
    ASSERT_TRUE(ImportPicture(store, Path("p.png"), &png, nullptr));
    // The pixel is an index into the colours, which are held as 0xRRGGBB. at() throws if the index
    // lies outside the table.
    EXPECT_EQ(png.colours.at(png.bits[0]), 0xFF0000u);
    // Only the start of a PNG signature, so the extension finds the filter but the decoding fails.
    WriteFile(Path("broken.png"), {0x89, 'P', 'N', 'G', 1, 2});
    EXPECT_FALSE(ImportPicture(store, Path("broken.png"), &png, nullptr));
}

}  // namespace

namespace {

TEST_F(ImportFilters, ChooserLogic) {
    // The remembered folder belongs to the process, not to the fixture. It is cleared here and
    // again after use, because it would win over the default folder in later checks.
    SetRememberedPictureFolder("");
    // Where it opens.
    EXPECT_EQ(ChooserStartFor(Path("x.bmp"), "/pictures").folder, "/pictures");
    // The file doesn't exist, yet its full path is kept as the proposed name while the chooser
    // opens in the default folder.
    EXPECT_EQ(ChooserStartFor(Path("x.bmp"), "/pictures").file_name, Path("x.bmp"));
    const ChooserStart in_folder = ChooserStartFor(home.dir(), "/pictures");
    EXPECT_EQ(in_folder.folder, home.dir());
    EXPECT_EQ(in_folder.file_name, "");
    // OK remembers the folder; Cancel (not calling it) leaves the path alone.
    std::string path = home.dir();
    AcceptChosenFile(Path("chosen.bmp"), &path);
    EXPECT_EQ(path, Path("chosen.bmp"));
    EXPECT_EQ(ChooserStartFor("", "/pictures").folder, home.dir());
    SetRememberedPictureFolder("");

    // The file types, with and without filters.
    std::vector<ChooserFileType> types = ChooserFileTypes(store);
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].label, "Bitmaps (*.bmp,*.dib,*.rle)");
    EXPECT_EQ(types[2].patterns, " *.*");
    Register("A", "jpg", TestFilter(0));
    Register("B", "averyveryverylongextension", TestFilter(0));
    types = ChooserFileTypes(store);
    ASSERT_EQ(types.size(), 4u);
    // A registered filter adds a combined type at the front, which moves the other types down by
    // one.
    EXPECT_EQ(types[0].label, "Graphics files");
    // The long extension is cut to 15 letters, and each pattern, the last one too, ends with a
    // semicolon.
    EXPECT_EQ(types[0].patterns, "*.bmp;*.dib;*.rle;*.jpg;*.averyveryverylo;");
    EXPECT_EQ(types[1].patterns, "*.BMP;*.DIB;*.RLE");
    EXPECT_EQ(types[2].label, "Animations (*.1)");

    // The preview: a bitmap file read as such, with its text.
    WriteFile(Path("p.bmp"), Bmp8(30, 20, [](int, int) { return 1; }));
    DibPicture pic;
    std::string info;
    ASSERT_TRUE(LoadPreviewPicture(store, Path("p.bmp"), &pic, &info));
    EXPECT_EQ(info, "30x20x8bpp");
    // A folder has no preview, and the text of the picture before is cleared.
    EXPECT_FALSE(LoadPreviewPicture(store, home.dir(), &pic, &info));
    EXPECT_EQ(info, "");
    // Through a filter ("jpg" reads the file's bytes as a metafile).
    WriteFile(Path("m.jpg"), Metafile({{MANDRA_META_STRETCHDIB, BitmapParams(28, TinyDib(3))}}));
    ASSERT_TRUE(LoadPreviewPicture(store, Path("m.jpg"), &pic, &info));
    EXPECT_EQ(info, "2x1x8bpp");
}

}  // namespace
