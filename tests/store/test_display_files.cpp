/*
 * Checks how displays travel between the in-memory Display and sectioned key=value text files in
 * the test's private home. A test either sets up display_ and compares the text a save writes, or
 * writes a file, loads it through io_ and looks at the modules, controls, play list and palette
 * that result. Within one test the cases share display_, so what an earlier case loaded is still
 * there unless the next load replaces it or the test clears it first. The later tests cover the
 * functions around load and save: listing, export, deletion, the active display's name and opening
 * from a command line.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "store/paths.h"
#include "store/profile.h"
#include "store_fixture.h"

namespace mandra::test {
namespace {

// The five numbers of a control line are source, value, range low, range high and sense. Speed is
// the one control changed from its defaults, and the one written: controls still at their defaults
// leave no line.
const char kExample[] =
    "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n"
    "[Bezier]\r\nUsed=1\r\nSpeed=2 4 5 12 10\r\n"
    "[Palette]\r\nRedEffect=2\r\nGreenEffect=2\r\nBlueEffect=0\r\n";

using DisplayFileTest = StoreTest;

TEST_F(DisplayFileTest, ExampleDisplayIsWrittenByteForByte) {
    AppendModule(ctx_, io_.env, display_.lists, kTypeBezier);
    // Value 4 and sense 10 stay as defined; a changed source and range are enough to have the
    // whole line written, as 2 4 5 12 10.
    Control& speed = BezierControl("Speed");
    speed.source = kSourceOscillate;
    speed.range_lo = 5;
    speed.range_hi = 12;
    display_.clear_first = 1;
    display_.palette.effect[0] = 2;
    display_.palette.effect[1] = 2;
    display_.palette.effect[2] = 0;
    // SaveDisplay may rewrite the name it is given, so it needs a variable and not a literal.
    std::string name = "Example";
    ASSERT_EQ(SaveDisplay(io_, name), 1);
    EXPECT_EQ(ReadFile(Folder() + "/Example.MDR"), kExample);
}

// The file differs from kExample in letter case, blanks, line ends, section order and a comment
// line, but not in content. Saving what was loaded and comparing with kExample checks the whole
// result at once, without looking at single fields.
TEST_F(DisplayFileTest, OtherCaseBlanksAndOrderLoadAsTheExample) {
    WriteDisplay("Messy",
                 "; written by hand\n"
                 "  [ palette ]  \r\n"
                 "blueeffect = 0\r\n"
                 "GREENEFFECT=2 \r\n"
                 "  RedEffect =   2\r\n"
                 "[BEZIER]\r\n"
                 "  speed =  2 4 5 12 10  \r\n"
                 "USED=1\r\n"
                 "[header]\n"
                 "clearfirst = 1\n"
                 "MAGIC = 1107313153\n");
    ASSERT_EQ(LoadDisplayFile(io_, "Messy"), 1);
    std::string name = "Clean";
    ASSERT_EQ(SaveDisplay(io_, name), 1);
    EXPECT_EQ(ReadFile(Folder() + "/Clean.MDR"), kExample);
}

// Replacement goes byte by byte: the two UTF-8 bytes of the accented letter turn into two
// underscores. Dots are allowed, so "../up" keeps them and loses just the slash, giving ".._up",
// which no longer climbs a folder.
TEST_F(DisplayFileTest, NamesAreSanitisedInPlace) {
    struct Case { const char* given; const char* written; };
    const Case cases[] = {
        {"My:Show?", "My_Show_"},
        {"Bob's (best) [1]", "Bob's (best) [1]"},
        {"$%'-_@ ~`!(){.}^#&+,;=[]", "$%'-_@ ~`!(){.}^#&+,;=[]"},
        {"a/b\\c", "a_b_c"},
        {"../up", ".._up"},
        {"tab\there", "tab_here"},
        {"caf\xc3\xa9", "caf__"},
        {"quote\"star*pipe|", "quote_star_pipe_"},
    };
    for (const Case& c : cases) {
        std::string name = c.given;
        ASSERT_EQ(SaveDisplay(io_, name), 1) << c.given;
        // The caller's string must hold the written name afterwards, since later calls find the
        // file by it.
        EXPECT_EQ(name, c.written);
        EXPECT_TRUE(std::filesystem::exists(Folder() + "/" + c.written + ".MDR")) << c.written;
    }
}

TEST_F(DisplayFileTest, NamesFromFilesNeverLeaveTheFolder) {
    for (const char* name : {"../../etc/passwd", "/abs/path", "..", "a/../../b"}) {
        const std::string path = DisplayFilePath(name);
        // rfind with position 0 tests for a prefix. The find below starts one past the folder's
        // own separator, so any slash it meets would mean the path goes deeper than a direct child
        // of the folder.
        EXPECT_EQ(path.rfind(Folder() + "/", 0), 0u) << path;
        EXPECT_EQ(path.find('/', Folder().size() + 1), std::string::npos) << path;
    }
}

// Modules of one type are numbered Bezier, Bezier1, Bezier2, and reading stops at the first
// section that is absent or has Used=0. A gap therefore hides what follows: Bezier and Bezier2
// without Bezier1 load one module, not two.
TEST_F(DisplayFileTest, ModuleSections) {
    struct Case {
        const char* what;
        const char* text;
        int beziers, randoms;
        bool sequencer;
    };
    const Case cases[] = {
        {"Bezier and Bezier2 without Bezier1", "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n[Bezier2]\r\nUsed=1\r\n", 1, 0,
         false},
        {"three in a row", "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n[Bezier1]\r\nUsed=1\r\n[Bezier2]\r\nUsed=1\r\n", 3,
         0, false},
        {"Used=0 ends the type", "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=0\r\n[Bezier1]\r\nUsed=1\r\n", 0, 0, false},
        {"Sequencer frees Bezier, keeps Random",
         "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n[Sequencer]\r\nUsed=1\r\nSeqItems=1\r\n0=A\r\n[Random]\r\nUsed=1\r\n",
         0, 1, true},
    };
    for (const Case& c : cases) {
        WriteDisplay("Case", c.text);
        const int32_t r = LoadDisplayFile(io_, "Case");
        // sequencer counts as 0 or 1 in the sum. The Used=0 case adds up to 0 and expects result
        // 0; the Sequencer case has 0 + 1 + 1 and expects 1.
        EXPECT_EQ(r, (c.beziers + c.randoms + c.sequencer) > 0 ? 1 : 0) << c.what;
        // The cases run on one display, so this also shows that a load replaces the modules before
        // it: three Beziers are in the list when the Used=0 case expects none.
        EXPECT_EQ(Count(kTypeBezier), c.beziers) << c.what;
        // Stays 1 with three Beziers loaded, so it is not a count of modules.
        EXPECT_EQ(display_.lists.active[kTypeBezier], c.beziers > 0 ? 1 : 0) << c.what;
        EXPECT_EQ(Count(kTypeRandom), c.randoms) << c.what;
        EXPECT_EQ(Count(kTypeSequencer), c.sequencer ? 1 : 0) << c.what;
        // The pause must be back at 0 whether the load returned 1 or 0.
        EXPECT_EQ(pause_.load(), 0) << c.what;
    }
}

// Numbers are taken from the left until one cannot be read, and the fields after it keep their
// defaults: "3 7 x 9" sets source 3 and value 7, and the 9 is not used. The limits are applied to
// value and range ends but not to source, which is why the wrapped number survives there:
// 99999999999 - 23 * 4294967296 = 1215752191.
TEST_F(DisplayFileTest, ControlLines) {
    struct Case {
        const char* line;
        int source, value, lo, hi, sense;
    };
    // Speed: limits 1..320, default value 4, range 1..320, source 0, sense 10.
    const Case cases[] = {
        {"Speed=2 1", 2, 1, 1, 320, 10},
        {"Speed=x", 0, 4, 1, 320, 10},
        {"Speed=3 7 x 9", 3, 7, 1, 320, 10},
        {"Speed=2 5000 5 12 4", 2, 4, 5, 12, 4},       // value outside the limits: default
        {"Speed=0 8 -5 400 10", 0, 8, 1, 320, 10},     // range ends outside: the limits
        {"Speed=0 8 300 20 10", 0, 8, 300, 20, 10},    // a reversed range stays
        {"Speed=1 2 3 4 5 6 7", 1, 2, 3, 4, 5},        // extra numbers are ignored
        {"Speed=", 0, 4, 1, 320, 10},
        {"Speed=-0 +9", 0, 9, 1, 320, 10},
        {"Speed=99999999999 4", 1215752191, 4, 1, 320, 10},  // wraps like a register, no crash
    };
    for (const Case& c : cases) {
        // Each load builds a new Bezier, so a field the line does not set shows the defined
        // default and not the number of the case before.
        WriteDisplay("Line", std::string("[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n") + c.line + "\r\n");
        ASSERT_EQ(LoadDisplayFile(io_, "Line"), 1) << c.line;
        const Control& s = BezierControl("Speed");
        EXPECT_EQ(s.source, c.source) << c.line;
        EXPECT_EQ(s.value, c.value) << c.line;
        EXPECT_EQ(s.range_lo, c.lo) << c.line;
        EXPECT_EQ(s.range_hi, c.hi) << c.line;
        EXPECT_EQ(s.sense, c.sense) << c.line;
    }
}

// Key n holds the name of entry n, and nA its seconds and clear flag. Without a usable number
// seconds is 16 and clear is 1: entry 1 has no A key, and entry 3 has no name and an unreadable
// "x". Entry 0 gives just 30, so its clear stays 1.
TEST_F(DisplayFileTest, PlayListEntries) {
    WriteDisplay("List",
                 "[Header]\r\nMagic=1\r\n[Sequencer]\r\nUsed=1\r\nSeqItems=4\r\nOrderedPlay=1\r\n"
                 "0=First\r\n0A=30\r\n1=Second\r\n2=Third\r\n2A=5 0\r\n3A=x\r\n");
    ASSERT_EQ(LoadDisplayFile(io_, "List"), 1);
    ASSERT_NE(display_.play_list, nullptr);
    const PlayList& list = *display_.play_list;
    EXPECT_EQ(list.ordered_play, 1);
    EXPECT_EQ(list.position, 0);
    struct Want { const char* name; int seconds, clear; };
    const Want want[] = {{"First", 30, 1}, {"Second", 16, 1}, {"Third", 5, 0}, {"", 16, 1}};
    // The size must hold before the loop indexes four entries.
    ASSERT_EQ(list.entries.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(list.entries[i].name, want[i].name) << i;
        EXPECT_EQ(list.entries[i].seconds, want[i].seconds) << i;
        EXPECT_EQ(list.entries[i].clear, want[i].clear) << i;
    }
    // Written back in the same form.
    std::string name = "List2";
    ASSERT_EQ(SaveDisplay(io_, name), 1);
    // The defaults are filled in on the way out: "0A=30" comes back as "0A=30 1".
    EXPECT_NE(ReadFile(Folder() + "/List2.MDR")
                  .find("[Sequencer]\r\nUsed=1\r\nSeqItems=4\r\nOrderedPlay=1\r\n0=First\r\n0A=30 1\r\n1=Second\r\n"),
              std::string::npos);
}

TEST_F(DisplayFileTest, PlayListCountsThatCannotBeAllocatedAreRefusedOrCut) {
    struct Case { const char* count; size_t entries; };
    const Case cases[] = {{"0", 0}, {"-5", 0}, {"2147483647", 10000}};
    for (const Case& c : cases) {
        // Drops the list of the case before, so the size checked below can come from this load
        // alone.
        ReleasePlayList(display_);
        WriteDisplay("Big", std::string("[Header]\r\nMagic=1\r\n[Sequencer]\r\nUsed=1\r\nSeqItems=") + c.count + "\r\n");
        ASSERT_EQ(LoadDisplayFile(io_, "Big"), 1);
        // A count of 0 or -5 may leave no list at all, which is taken as 0 entries; the load
        // itself still succeeds.
        EXPECT_EQ(display_.play_list ? display_.play_list->entries.size() : 0u, c.entries) << c.count;
    }
}

// AllEffect sets the three channels and a channel's own key then overrides it: AllEffect=6 with
// GreenEffect=1 gives 6, 1, 6.
TEST_F(DisplayFileTest, ChannelEffects) {
    struct Case { const char* keys; int red, green, blue; };
    const Case cases[] = {
        {"AllEffect=6\r\n", 6, 6, 6},
        {"AllEffect=6\r\nGreenEffect=1\r\n", 6, 1, 6},
        {"RedEffect=3\r\n", 3, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        display_.palette.effect[0] = display_.palette.effect[1] = display_.palette.effect[2] = 0;
        WriteDisplay("Fx", std::string("[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n[Palette]\r\n") + c.keys);
        ASSERT_EQ(LoadDisplayFile(io_, "Fx"), 1);
        EXPECT_EQ(display_.palette.effect[0], c.red) << c.keys;
        EXPECT_EQ(display_.palette.effect[1], c.green) << c.keys;
        EXPECT_EQ(display_.palette.effect[2], c.blue) << c.keys;
    }
}

// Splits 708 bytes, 236 colours of three bytes, into 24 keys: 23 of 30 bytes make 690, and the
// last takes the remaining 18. bytes must hold all 708.
std::string CustomKeys(const uint8_t* bytes) {
    std::string out;
    for (int k = 0; k < 24; ++k) {
        out += "Custom" + std::to_string(k) + "=" + EncodeStruct(bytes + 30 * k, k < 23 ? 30 : 18) + "\r\n";
    }
    return out;
}

// The table is taken whole or not at all. Each faulty variant spoils one key out of 24, and the
// check of both the first and the last colour would show a table filled halfway.
TEST_F(DisplayFileTest, CustomPaletteIsTakenOnlyWhenAll24KeysAreSound) {
    uint8_t bytes[708];
    for (int i = 0; i < 708; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::string good = CustomKeys(bytes);
    std::string bad_checksum = good;
    // The text ends in CRLF, so searching back from size - 3 passes over that one and finds the
    // line end before the last key. Cutting just after it leaves Custom0 to Custom22.
    const size_t last = bad_checksum.rfind("\r\n", bad_checksum.size() - 3);
    // The character before the final CRLF is the last of the encoded text. Choosing between '0'
    // and '1' by its present value makes sure that it really changes.
    bad_checksum[bad_checksum.size() - 3] = bad_checksum[bad_checksum.size() - 3] == '0' ? '1' : '0';
    std::string missing = good.substr(0, last + 2);
    std::string short_key = good;
    // "Custom5=" is 8 characters long, so this removes the first two characters of its value.
    short_key.replace(short_key.find("Custom5=") + 8, 2, "");
    struct Case { const char* what; std::string keys; bool taken; };
    const Case cases[] = {{"all sound", good, true},
                          {"last key's checksum wrong", bad_checksum, false},
                          {"last key missing", missing, false},
                          {"one key short", short_key, false}};
    for (const Case& c : cases) {
        // A marker colour that a refused table must leave in place.
        for (Rgb& e : display_.palette.custom) e = Rgb{1, 2, 3};
        WriteDisplay("Custom", "[Header]\r\nMagic=1\r\n[Palette]\r\nRedEffect=6\r\n" + c.keys);
        LoadDisplayFile(io_, "Custom");
        const Rgb first = display_.palette.custom[0];
        // Entry 235 is the last one; its blue is byte 235 * 3 + 2 = 707.
        const Rgb end = display_.palette.custom[235];
        if (c.taken) {
            EXPECT_EQ(first.r, bytes[0]) << c.what;
            EXPECT_EQ(end.b, bytes[707]) << c.what;
        } else {
            EXPECT_EQ(first.r, 1) << c.what;
            EXPECT_EQ(end.b, 3) << c.what;
        }
    }
    // And a save writes the same 24 keys back.
    WriteDisplay("Custom", "[Header]\r\nMagic=1\r\n[Palette]\r\nRedEffect=6\r\n" + good);
    LoadDisplayFile(io_, "Custom");
    std::string name = "Custom2";
    ASSERT_EQ(SaveDisplay(io_, name), 1);
    EXPECT_NE(ReadFile(Folder() + "/Custom2.MDR").find(good), std::string::npos);
}

// Backslashes, blanks and the characters = ; [ ] mean something elsewhere in the format, but
// inside a value they must come back as they were.
TEST_F(DisplayFileTest, PathsReadBackUnchanged) {
    const char* const paths[] = {"C:\\PROGRA~1\\Pics", "~/Pictures/a b=c;d[e].bmp", "/tmp/x"};
    for (const char* p : paths) {
        FreeAllModules(display_.lists);
        Module* m = AppendModule(ctx_, io_.env, display_.lists, kTypeBezier);
        std::strcpy(m->path, p);
        std::string name = "Path";
        ASSERT_EQ(SaveDisplay(io_, name), 1);
        ASSERT_EQ(LoadDisplayFile(io_, "Path"), 1);
        // Looks the module up again, because the load has replaced the one m points to.
        EXPECT_STREQ(First(kTypeBezier)->path, p);
    }
}

// Written as it is, the path would open a second Header section. Each CR and each LF becomes one
// underscore, so the whole text stays a single value.
TEST_F(DisplayFileTest, ALineBreakInAValueCannotAddKeys) {
    Module* m = AppendModule(ctx_, io_.env, display_.lists, kTypeBezier);
    std::strcpy(m->path, "x\r\n[Header]\r\nMagic=0");
    std::string name = "Break";
    ASSERT_EQ(SaveDisplay(io_, name), 1);
    ASSERT_EQ(LoadDisplayFile(io_, "Break"), 1);
    EXPECT_STREQ(First(kTypeBezier)->path, "x__[Header]__Magic=0");
}

// A file that cannot be found is noticed before the modules are freed, so a mistyped name does not
// empty the running display.
TEST_F(DisplayFileTest, MissingFileKeepsTheLoadedModules) {
    AppendModule(ctx_, io_.env, display_.lists, kTypeBezier);
    EXPECT_EQ(LoadDisplayFile(io_, "Nowhere"), 0);
    EXPECT_EQ(Count(kTypeBezier), 1);
    EXPECT_EQ(pause_.load(), 0);
}

// Unlike a missing file, one that exists but holds no section counts as loaded: the result is 1
// and the old modules are gone.
TEST_F(DisplayFileTest, AFileOfNeitherFormLoadsEmpty) {
    AppendModule(ctx_, io_.env, display_.lists, kTypeBezier);
    WriteDisplay("Junk", "this is not a display\r\n");
    EXPECT_EQ(LoadDisplayFile(io_, "Junk"), 1);
    EXPECT_EQ(Count(kTypeBezier), 0);
}

TEST_F(DisplayFileTest, NamesAndMasksIgnoreCase) {
    WriteFile(Folder() + "/lower.mdr", "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n");
    WriteFile(Folder() + "/Other.MDR", "[Header]\r\nMagic=1\r\n");
    WriteFile(Folder() + "/notes.txt", "x");
    EXPECT_EQ(CountDisplayFiles(), 2);
    EXPECT_EQ(LoadDisplayFile(io_, "LOWER"), 1);
    // Saving under another case replaces the file instead of adding a second one.
    std::string name = "Lower";
    // The folder holds lower.mdr at this point. On a file system that tells case apart, a plain
    // write of Lower.MDR would leave both, and the count would be 3.
    ASSERT_EQ(SaveDisplay(io_, name), 1);
    EXPECT_EQ(CountDisplayFiles(), 2);
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/Lower.MDR"));
    EXPECT_EQ(ListDisplayNames(), (std::vector<std::string>{"Lower", "Other"}));
    const std::pair<const char*, const char*> masks[] = {{"*.MDR", "x.mdr"}, {"*.mdr", "X.MDR"}, {"a?c*", "ABCdef"}};
    for (const auto& [mask, file] : masks) EXPECT_TRUE(MaskMatches(mask, file)) << mask << " " << file;
    EXPECT_FALSE(MaskMatches("*.MDR", "x.MDR.bak"));
}

// Active names the display in use. A save into the saved-displays folder sets it, with two
// exceptions: the preview display, and a save into another folder.
TEST_F(DisplayFileTest, SavingIntoTheSavedFolderMakesItActive) {
    CreateSaverKey();
    std::string name = "Mine";
    ASSERT_EQ(SaveDisplay(io_, name), 1);
    std::string active;
    ASSERT_TRUE(ReadSaverString("Active", &active));
    EXPECT_EQ(active, "Mine");
    std::string preview = kPreviewDisplayName;
    ASSERT_EQ(SaveDisplay(io_, preview), 1);
    ASSERT_TRUE(ReadSaverString("Active", &active));
    EXPECT_EQ(active, "Mine");
    std::string other = "Elsewhere";
    ASSERT_EQ(SaveDisplayFile(io_, other, home_ + "/export/"), 1);
    ASSERT_TRUE(ReadSaverString("Active", &active));
    EXPECT_EQ(active, "Mine");
    EXPECT_TRUE(std::filesystem::exists(home_ + "/export/Elsewhere.MDR"));
}

// The chosen extension is replaced, not extended: Copy.txt gives Copy.MDR.
TEST_F(DisplayFileTest, ExportTakesTheChosenBaseName) {
    std::string chosen = home_ + "/out/Copy.txt";
    ASSERT_EQ(ExportDisplayTo(io_, chosen), 1);
    EXPECT_TRUE(std::filesystem::exists(home_ + "/out/Copy.MDR"));
    EXPECT_FALSE(std::filesystem::exists(home_ + "/out/Copy.txt"));
}

// The test engine knows Bezier and Random only: a Cube section cannot be read into controls, so
// an export keeps it as the stored file has it, while the known sections take the written form.
TEST_F(DisplayFileTest, ExportWritesTheLoadedDisplayAndKeepsSectionsOfUnknownTypes) {
    WriteDisplay("Mixed", "[header]\r\nmagic=1\r\n[Bezier]\r\nUsed=1\r\n speed = 2 4 5 12 10 \r\nJunk=x\r\n"
                          "[Cube]\r\nUsed=1\r\nSpin=1 2 3 4 5\r\nFuture=kept\r\n[Cube2]\r\nUsed=1\r\nSpin=9\r\n"
                          "[Palette]\r\nRedEffect=2\r\n");
    std::string written;
    // The result is the written form, not a copy: ClearFirst=1 appears though the file has none,
    // the missing effects become 0, and Junk, which is no control of Bezier, is dropped.
    ASSERT_EQ(ExportDisplayFile(io_, "Mixed", home_ + "/out", &written), 1);
    EXPECT_EQ(written, home_ + "/out/Mixed.MDR");
    EXPECT_EQ(ReadFile(written),
              "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n[Bezier]\r\nUsed=1\r\nSpeed=2 4 5 12 10\r\n"
              "[Cube]\r\nUsed=1\r\nSpin=1 2 3 4 5\r\nFuture=kept\r\n"
              "[Palette]\r\nRedEffect=2\r\nGreenEffect=0\r\nBlueEffect=0\r\n")
        << "Cube2 follows no Cube1, so the loader stops before it";
    EXPECT_EQ(ExportDisplayFile(io_, "Missing", home_ + "/out", nullptr), 0);
}

// The temporary a save writes beside the file must fit in the folder too.
TEST_F(DisplayFileTest, NamesUpToTheLongestFileNameSave) {
    // With ".MDR" the longest name has 251 + 4 = 255 bytes, the usual limit for a file name on
    // Linux. A temporary name made by adding to it would not fit.
    for (const size_t length : {240u, 241u, 245u, 251u}) {
        SCOPED_TRACE(length);
        std::string name(length, 'L');
        FreeAllModules(display_.lists);
        Module* m = AppendModule(ctx_, io_.env, display_.lists, kTypeBezier);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(SaveDisplay(io_, name), 1);
        FreeAllModules(display_.lists);
        EXPECT_EQ(LoadDisplayFile(io_, name.c_str()), 1);
        EXPECT_EQ(Count(kTypeBezier), 1);
        EXPECT_EQ(DeleteDisplayFile(name.c_str()), 1);
    }
}

// Under POSIX, renaming over a file or deleting it depends on the folder's permissions and not on
// the file's. The delete therefore works, while the save has to refuse by looking at the file
// itself.
TEST_F(DisplayFileTest, AReadOnlyFileIsNotReplacedButCanBeDeleted) {
    WriteDisplay("Locked", "old");
    chmod((Folder() + "/Locked.MDR").c_str(), 0444);
    std::string name = "Locked";
    EXPECT_EQ(SaveDisplay(io_, name), 0);
    EXPECT_EQ(ReadFile(Folder() + "/Locked.MDR"), "old");
    EXPECT_EQ(DeleteDisplayFile("Locked"), 1);
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/Locked.MDR"));
}

TEST_F(DisplayFileTest, SectionUsedAndSingleModuleDisplays) {
    AppendModule(ctx_, io_.env, display_.lists, kTypeBezier);
    // Replaces the loaded modules with one of the given type, names the display and saves it, all
    // in one call.
    ASSERT_EQ(CreateSingleModuleDisplay(io_, kTypeRandom, kSoundSettingsDisplayName), 1);
    EXPECT_STREQ(display_.name, kSoundSettingsDisplayName);
    EXPECT_EQ(Count(kTypeBezier), 0);
    EXPECT_EQ(Count(kTypeRandom), 1);
    EXPECT_EQ(DisplaySectionUsed(kSoundSettingsDisplayName, "Random"), 1);
    EXPECT_EQ(DisplaySectionUsed(kSoundSettingsDisplayName, "Sequencer"), 0);
    // An absent file answers 0, the same as a section that is not used.
    EXPECT_EQ(DisplaySectionUsed("Absent", "Random"), 0);
    EXPECT_EQ(ReadFile(Folder() + "/" + kSoundSettingsDisplayName + ".MDR"),
              "[Header]\r\nMagic=1107313153\r\nClearFirst=0\r\n[Random]\r\nUsed=1\r\n[Palette]\r\nRedEffect=0\r\n"
              "GreenEffect=0\r\nBlueEffect=0\r\n");
}

// Without a stored value the folder is displays under the home. A stored one loses its trailing
// slash, and a relative one is taken from the home.
TEST_F(DisplayFileTest, DefaultFolderWhenTheValueIsAbsent) {
    EXPECT_EQ(SavedDisplaysFolder(), home_ + "/displays");
    CreateSaverKey();
    WriteSaverString("MandraSav", home_ + "/mine/");
    EXPECT_EQ(SavedDisplaysFolder(), home_ + "/mine");
    WriteSaverString("MandraSav", "relative");
    EXPECT_EQ(SavedDisplaysFolder(), home_ + "/relative");
}

// The file's content is stored under the testing name, which becomes the active display, and kept
// receives the name that was active before so that a caller can put it back.
TEST_F(DisplayFileTest, OpeningAFileOnTheCommandLine) {
    CreateSaverKey();
    WriteSaverString("Active", "Before");
    WriteFile(home_ + "/elsewhere/Shown.MDR", kExample);
    std::string kept;
    ASSERT_EQ(OpenDisplayFile(io_, "mandra /S " + home_ + "/elsewhere/Shown.MDR", &kept), 1);
    EXPECT_EQ(kept, "Before");
    std::string active;
    ReadSaverString("Active", &active);
    EXPECT_EQ(active, kTestingDisplayName);
    EXPECT_EQ(ReadFile(DisplayFilePath(kTestingDisplayName)), kExample);
    EXPECT_EQ(OpenDisplayFile(io_, "mandra /S " + home_ + "/missing.MDR", &kept), 0);
    // Takes the command line already split into words and must accept the same switch and path.
    EXPECT_EQ(OpenDisplayFileWords(io_, {"mandra", "/S", home_ + "/elsewhere/Shown.MDR"}, &kept), 1);
}

}  // namespace
}  // namespace mandra::test
