/*
 * Checks the registry-backed option store and the ways in which older display data reaches the
 * loaded display. The option tests write raw values, run them through LoadGlobalOptions or
 * SaveGlobalOptions and compare the result with what is stored. The legacy tests build a registry
 * subtree for a display named "Old" and load it into display_, while the record tests assemble
 * binary files byte by byte and load or import them. State is shared through the StoreTest fixture
 * (ctx_, io_, display_, pause_) and the store itself. WriteSaverValue works only once the saver
 * key exists, so tests that use it create the key first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "store/paths.h"
#include "store/profile.h"
#include "store_fixture.h"

namespace mandra::test {
namespace {

using SaverKeyTest = StoreTest;

// Needs an existing saver key, because WriteSaverValue returns 0 without one. A failed assertion
// here leaves only this helper, so the calling test carries on.
void PutInt(const char* name, int32_t v, uint32_t type = kRegBytes) { ASSERT_EQ(WriteSaverValue(name, type, &v, 4), 1); }

// Passed as the third argument of LoadGlobalOptions, which takes the speed from it when no "Speed"
// value is stored. A result of 42 therefore shows that the default was used.
int32_t FortyTwo() { return 42; }

TEST_F(SaverKeyTest, ValuesNeedTheKeyAndSizeZeroDeletes) {
    const int32_t v = 7;
    EXPECT_FALSE(SaverKeyExists());
    // Without the key, the write and the delete below both return 0.
    EXPECT_EQ(WriteSaverValue("Speed", kRegNumber, &v, 4), 0);
    EXPECT_EQ(WriteSaverValue("Speed", kRegNumber, nullptr, 0), 0);
    EXPECT_FALSE(SaverKeyExists());  // writing never creates the key
    ASSERT_EQ(CreateSaverKey(), kRegOk);
    EXPECT_TRUE(SaverKeyExists());
    EXPECT_EQ(WriteSaverValue("Speed", kRegNumber, &v, 4), 1);
    char buffer[8];
    // The filler makes the later check of buffer[4] meaningful: a zero there can only come from
    // the read, not from memory that happened to be clear.
    std::memset(buffer, 'x', sizeof buffer);
    // Stored as "Speed" and read as "speed": value names match without regard to case.
    EXPECT_EQ(ReadSaverValue("speed", buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(buffer[4], 0);  // zero-filled beyond the value
    EXPECT_EQ(ReadSaverValue("Speed", buffer, 3), 0);  // larger than the buffer
    // With the key present the same null and zero-size call removes the value and returns 1. The
    // read after it fails although four bytes would have been enough.
    EXPECT_EQ(WriteSaverValue("Speed", kRegNumber, nullptr, 0), 1);
    EXPECT_EQ(ReadSaverValue("Speed", buffer, 4), 0);
}

TEST_F(SaverKeyTest, PriorityOnLoad) {
    // A stored 0x80 is not taken over but loads as 0x20, while 0x40 and 0x20 pass unchanged.
    // OptionRanges refuses 0x80 for the same option.
    const std::pair<int32_t, int32_t> cases[] = {{0x80, 0x20}, {0x40, 0x40}, {0x20, 0x20}};
    CreateSaverKey();
    for (const auto& [stored, loaded] : cases) {
        PutInt("Priority", stored);
        GlobalOptions o;
        LoadGlobalOptions(o, &ctx_);
        EXPECT_EQ(o.priority, loaded) << stored;
    }
}

TEST_F(SaverKeyTest, EmptyKeyGivesTheSevenDefaultsAndKeepsTheRest) {
    GlobalOptions o;
    // 77 marks every field in the option table, so a field that still holds 77 after a load was
    // not written by it.
    for (int i = 0; i < kOptionCount; ++i) o.*kOptionTable[i].field = 77;
    GlobalOptions untouched = o;
    LoadGlobalOptions(untouched, &ctx_);  // no key: nothing but the grace period and speed change
    EXPECT_EQ(untouched.slow_cpu, 77);
    EXPECT_EQ(untouched.brightness, 77);

    CreateSaverKey();
    LoadGlobalOptions(o, &ctx_, FortyTwo);
    struct Want { int32_t GlobalOptions::*field; int32_t value; };
    // The first seven rows are the defaults that an empty key gives. The rows with 77 must come
    // through the load unchanged. The last three follow rules of their own: the grace period falls
    // back to 6, the speed comes from FortyTwo, and a missing frame rate becomes kFrameRateAbsent.
    const Want want[] = {
        {&GlobalOptions::slow_cpu, 1},   {&GlobalOptions::auto_gain, 1},   {&GlobalOptions::show_info, 1},
        {&GlobalOptions::brightness, 100}, {&GlobalOptions::show_name, 0}, {&GlobalOptions::auto_run, 0},
        {&GlobalOptions::homing_rate, 10}, {&GlobalOptions::priority, 77}, {&GlobalOptions::preview, 77},
        {&GlobalOptions::blank_timeout, 77}, {&GlobalOptions::capture_scale, 77}, {&GlobalOptions::capture_tile, 77},
        {&GlobalOptions::duration_mod, 77}, {&GlobalOptions::disable_mouse, 77},
        {&GlobalOptions::grace_period, 6}, {&GlobalOptions::speed, 42}, {&GlobalOptions::frame_rate, kFrameRateAbsent},
    };
    for (const Want& w : want) EXPECT_EQ(o.*w.field, w.value);
    // These two options must also arrive in ctx_.frame, not just in the GlobalOptions that was
    // loaded.
    EXPECT_EQ(ctx_.frame->slow_cpu.load(), 1);
    EXPECT_EQ(ctx_.frame->auto_gain.load(), 1);
}

TEST_F(SaverKeyTest, SpeedZeroIsKeptAndOnlyAbsenceTakesTheDefault) {
    CreateSaverKey();
    GlobalOptions o;
    LoadGlobalOptions(o, nullptr, FortyTwo);
    EXPECT_EQ(o.speed, 42);
    // The first load found no value and took 42. Now a real 0 is stored, and the load has to tell
    // it from a missing value, so 0 cannot double as the sign for "not set".
    PutInt("Speed", 0, kRegNumber);
    LoadGlobalOptions(o, nullptr, FortyTwo);
    EXPECT_EQ(o.speed, 0);
}

TEST_F(SaverKeyTest, GracePeriodText) {
    // The number at the start of the text counts and the rest is ignored, so "7 seconds" gives 7.
    // Text that starts with no number gives 0, not the default of 6, and a negative number is kept
    // as it is.
    const std::pair<const char*, int32_t> cases[] = {{"12", 12}, {"abc", 0}, {"7 seconds", 7}, {"", 0}, {"-3", -3}};
    for (const auto& [text, seconds] : cases) {
        // The grace period lives under the local machine hive, outside the saver key, which is why
        // this test never calls CreateSaverKey.
        ASSERT_EQ(WriteRegString(kHiveLocalMachine, kWinlogonKeyPath, kGracePeriodValue, text), 1);
        GlobalOptions o;
        LoadGlobalOptions(o, nullptr);
        EXPECT_EQ(o.grace_period, seconds) << text;
    }
    DeleteKeyTree(kHiveLocalMachine, kWinlogonKeyPath);
    GlobalOptions o;
    // Starting from 99 shows that the missing value really writes 6 over the field and does not
    // leave it alone.
    o.grace_period = 99;
    LoadGlobalOptions(o, nullptr);
    EXPECT_EQ(o.grace_period, 6);
}

// Saving and loading must be inverse for every entry of kOptionTable, and the stored form of each
// value matters too: "Speed" is a number, "Brightness" is four raw bytes and the grace period is
// decimal text.
TEST_F(SaverKeyTest, SaveThenLoadGivesTheSameOptionsAndTheStoredTypes) {
    GlobalOptions o;
    o.priority = 0x20;
    o.brightness = 150;
    o.duration_mod = -30;
    o.grace_period = 300;
    // Zero is the telling case for the speed: if the save dropped it, the load below would return
    // 42 from FortyTwo.
    o.speed = 0;
    o.frame_rate = 60;
    o.show_name = 120;
    // No CreateSaverKey comes before this call. The queries below succeed, so saving creates the
    // key itself.
    SaveGlobalOptions(o);
    GlobalOptions back;
    back.speed = 5;
    LoadGlobalOptions(back, nullptr, FortyTwo);
    for (int i = 0; i < kOptionCount; ++i) EXPECT_EQ(back.*kOptionTable[i].field, o.*kOptionTable[i].field) << kOptionTable[i].name;
    RegValue v;
    ASSERT_EQ(UserStore().QueryValue(kHiveCurrentUser, kSaverKeyPath, "Speed", &v), kRegOk);
    EXPECT_EQ(v.type, kRegNumber);
    ASSERT_EQ(UserStore().QueryValue(kHiveCurrentUser, kSaverKeyPath, "Brightness", &v), kRegOk);
    EXPECT_EQ(v.type, kRegBytes);
    // The bytes are in little-endian order: 150 fits in the lowest byte and the other three are
    // zero.
    EXPECT_EQ(v.data, (std::vector<uint8_t>{150, 0, 0, 0}));
    char grace[32];
    ASSERT_EQ(ReadRegString(kHiveLocalMachine, kWinlogonKeyPath, kGracePeriodValue, grace, sizeof grace), 1);
    EXPECT_STREQ(grace, "300");
}

TEST_F(SaverKeyTest, SavingOptionsKeepsFrameRateAbsentOrZeroAsItWas) {
    // An absent "FrameRate" (the screen's pace) and a stored 0 (no pace) load apart and save
    // apart; setting it back to the screen's pace removes the value.
    struct Case {
        // Whether a "FrameRate" value exists before the load; if false, stored_value is not used.
        bool stored;
        int32_t stored_value;
        // Put into the options between load and save, as a user's change would be. The row {true,
        // 50, kFrameRateAbsent, false, 0} starts with a stored 50 and must end with no value at
        // all.
        int32_t saved;
        bool stored_after;
        int32_t value_after;
    } cases[] = {
        {false, 0, kFrameRateAbsent, false, 0},
        {true, 0, 0, true, 0},
        {true, 50, kFrameRateAbsent, false, 0},
        {true, 75, 75, true, 75},
        {false, 0, 30, true, 30},
        {true, 50, 120, true, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.stored_value << " " << c.saved);
        CreateSaverKey();
        // The rows share one store, so the value left by the row before has to go first. Otherwise
        // a row with stored set to false would start with an old rate.
        UserStore().Update([](RegistryTree& t) {
            t.DeleteValue(kHiveCurrentUser, kSaverKeyPath, "FrameRate");
            return true;
        });
        if (c.stored) WriteSaverValue("FrameRate", kRegBytes, &c.stored_value, 4);
        GlobalOptions o;
        LoadGlobalOptions(o, nullptr);
        o.frame_rate = c.saved;
        SaveGlobalOptions(o);
        // Starts at -1, which no row expects, so a read that reports success without filling in
        // the value is noticed.
        int32_t after = -1;
        EXPECT_EQ(ReadSaverInt("FrameRate", &after), c.stored_after);
        if (c.stored_after) { EXPECT_EQ(after, c.value_after); }
    }
}

TEST_F(SaverKeyTest, OptionRanges) {
    struct Case { const char* name; int32_t value; bool valid; };
    // Most rows sit on a limit or one step beyond it, such as 200 and 201 for "Brightness".
    // "Priority" is not a plain range: 0x30 lies between the accepted 0x20 and 0x40 and is still
    // refused. The lower-case "priority" shows that FindOption ignores case.
    const Case cases[] = {
        {"Priority", 0x40, true}, {"priority", 0x30, false}, {"Priority", 0x80, false}, {"Brightness", 200, true},
        {"Brightness", 201, false}, {"DurationMod", -100, true}, {"DurationMod", -101, false},
        {"GracePeriod", 900, true}, {"FrameRate", 240, true}, {"FrameRate", 241, false}, {"Speed", -1, false},
    };
    for (const Case& c : cases) {
        const OptionInfo* o = FindOption(c.name);
        ASSERT_NE(o, nullptr) << c.name;
        EXPECT_EQ(OptionValueValid(*o, c.value), c.valid) << c.name << " " << c.value;
    }
    EXPECT_EQ(FindOption("NoSuchOption"), nullptr);
}

TEST_F(SaverKeyTest, DeleteKeyTree) {
    const std::string base = std::string(kSaverKeyPath) + "\\Saved";
    // Creating a deep key also creates the keys above it, so the saver key comes into being here
    // without CreateSaverKey.
    CreateKey(kHiveCurrentUser, base + "\\One\\Modules\\Bezier");
    CreateKey(kHiveCurrentUser, base + "\\One\\Palette");
    CreateKey(kHiveCurrentUser, base + "\\Two");
    WriteRegString(kHiveCurrentUser, base + "\\One\\Palette", "x", "y");
    // The whole store as text, taken before the refused delete. Comparing it afterwards shows that
    // kRegBadKey comes with no change anywhere, not just that an error was returned.
    const std::string before = [] {
        std::string text;
        UserStore().Read([&](const RegistryTree& t) { text = t.ToRegText(); });
        return text;
    }();
    EXPECT_EQ(DeleteKeyTree(kHiveCurrentUser, ""), kRegBadKey);
    std::string after;
    UserStore().Read([&](const RegistryTree& t) { after = t.ToRegText(); });
    EXPECT_EQ(after, before);
    // The path matches in any case and the keys and values below it go as well. The sibling "Two"
    // and the keys above must stay.
    EXPECT_EQ(DeleteKeyTree(kHiveCurrentUser, base + "\\ONE"), kRegOk);
    EXPECT_FALSE(KeyExists(kHiveCurrentUser, base + "\\One"));
    EXPECT_TRUE(KeyExists(kHiveCurrentUser, base + "\\Two"));
    EXPECT_EQ(DeleteKeyTree(kHiveCurrentUser, base + "\\One"), kRegNotFound);
    EXPECT_TRUE(SaverKeyExists());
}

// ---- legacy displays ---------------------------------------------------------------------------

class LegacyTest : public StoreTest {
protected:
    // Full path inside the subtree of the display "Old". Without an argument it is the display's
    // own key, where "ClearFirst" is kept.
    std::string Key(const std::string& rel = "") {
        return LegacyDisplayKeyPath("Old") + (rel.empty() ? "" : "\\" + rel);
    }
    // Creates the keys on the way when they are missing, unlike WriteSaverValue, so tests can
    // write into a module's key straight away.
    void Int(const std::string& rel, const char* name, int32_t v) {
        ASSERT_EQ(WriteRegValue(kHiveCurrentUser, Key(rel), name, kRegBytes, &v, 4), 1);
    }
    void Text(const std::string& rel, const char* name, const std::string& v) {
        ASSERT_EQ(WriteRegString(kHiveCurrentUser, Key(rel), name, v), 1);
    }
};

TEST_F(LegacyTest, SequencerWithOtherTypes) {
    struct Case { const char* second; int beziers, randoms; };
    // Next to a sequencer a stored Bezier is dropped, while a Random is kept.
    const Case cases[] = {{"Bezier", 0, 0}, {"Random", 0, 1}};
    for (const Case& c : cases) {
        // Both cases use the name "Old", so the subtree of the first has to go, or its Bezier key
        // would still be there for the second.
        DeleteRegistryDisplay("Old");
        Int("Modules\\Sequencer", "SeqItems", 2);
        Int("Modules\\Sequencer", "OrderedPlay", 1);
        Text("Modules\\Sequencer", "0", "First");
        // An entry's values carry its index: "0" is the name, "T0" the seconds and "C0" the clear
        // flag. Entry 1 gets only a name.
        Int("Modules\\Sequencer", "T0", 20);
        Int("Modules\\Sequencer", "C0", 1);
        Text("Modules\\Sequencer", "1", "Second");
        // The bare key is enough to mark a module type as present; it needs no values.
        CreateKey(kHiveCurrentUser, Key(std::string("Modules\\") + c.second));
        ASSERT_EQ(LoadRegistryDisplay(io_, "Old"), 1) << c.second;
        EXPECT_EQ(Count(kTypeSequencer), 1);
        EXPECT_EQ(Count(kTypeBezier), c.beziers) << c.second;
        EXPECT_EQ(Count(kTypeRandom), c.randoms) << c.second;
        ASSERT_NE(display_.play_list, nullptr);
        const PlayList& list = *display_.play_list;
        EXPECT_EQ(list.ordered_play, 1);
        ASSERT_EQ(list.entries.size(), 2u);
        EXPECT_STREQ(list.entries[0].name, "First");
        EXPECT_EQ(list.entries[0].seconds, 20);
        EXPECT_EQ(list.entries[0].clear, 1);
        EXPECT_STREQ(list.entries[1].name, "Second");
        EXPECT_EQ(list.entries[1].seconds, 0);  // absent entry values stay 0
        // Loading must leave the pause count at 0 again, or whatever waits on it would stay
        // stopped.
        EXPECT_EQ(pause_.load(), 0);
    }
}

// Legacy values are named by a prefix and the control's store number. For Width, number 3,
// "Control3" gives the value, "RangeLo3" and "RangeHi3" the range, "Check3" the source and
// "Sense3" the sense.
TEST_F(LegacyTest, ControlsByStoreNumber) {
    // Speed has store number 4, Width 3, X Center -1.
    Int("Modules\\Bezier", "Control3", 50);
    Int("Modules\\Bezier", "RangeLo3", 10);
    Int("Modules\\Bezier", "RangeHi3", 60);
    Int("Modules\\Bezier", "Check3", 2);
    Int("Modules\\Bezier", "Sense3", 4);
    Int("Modules\\Bezier", "Control4", 9);           // no RangeLo4/RangeHi4: the limits
    Int("Modules\\Bezier", "Control-1", 1);          // never read
    Int("Modules\\Bezier", "Control0", 5000);        // outside 1..20: default by the clamp
    Text("Modules\\Bezier", "Path", "C:\\PROGRA~1\\Pics");
    ASSERT_EQ(LoadRegistryDisplay(io_, "Old"), 1);
    struct Want { const char* name; int value, lo, hi, source, sense; };
    // Width takes all five stored numbers. Speed has only its value, so its range becomes the
    // limits 1 to 320, with source 0 and sense 10. X Center keeps 50 because its negative store
    // number is not looked up, and Beziers ends at 1 instead of 5000.
    const Want want[] = {
        {"Width", 50, 10, 60, 2, 4},
        {"Speed", 9, 1, 320, 0, 10},
        {"X Center", 50, 0, 100, 0, 10},
        {"Beziers", 1, 1, 20, 0, 10},
    };
    for (const Want& w : want) {
        const Control& c = BezierControl(w.name);
        EXPECT_EQ(c.value, w.value) << w.name;
        EXPECT_EQ(c.range_lo, w.lo) << w.name;
        EXPECT_EQ(c.range_hi, w.hi) << w.name;
        EXPECT_EQ(c.source, w.source) << w.name;
        EXPECT_EQ(c.sense, w.sense) << w.name;
    }
    EXPECT_STREQ(First(kTypeBezier)->path, "C:\\PROGRA~1\\Pics");
    EXPECT_EQ(display_.lists.active[kTypeCyclic], 0);
}

TEST_F(LegacyTest, PaletteValues) {
    // A display without any module key does not load, so the palette tests need this key even
    // though they check nothing in it.
    CreateKey(kHiveCurrentUser, Key("Modules\\Bezier"));
    // "AllEffect" sets all three channels and a colour's own value then wins over it: 3 for all
    // and 5 for green gives 3, 5, 3.
    Int("Palette", "AllEffect", 3);
    Int("Palette", "GreenEffect", 5);
    // The cycle rate has one stored value for all channels, so 40 and its sense of 2 must show up
    // in each of the three.
    Int("Palette", "CycleRate", 40);
    Int("Palette", "CycleRateSense", 2);
    Int("Palette", "RedCycleRate", 99);  // carries a colour word: not a stored name
    Int("Palette", "BlueDensity", 20);
    Int("Palette", "BlueDensitySource", 0);
    // 236 colours of three bytes each, in the order r, g, b. Colour 1 starts at byte 3, and the b
    // of colour 235 is byte 235 * 3 + 2 = 707, which is 195 once cut to eight bits.
    uint8_t custom[708];
    for (int i = 0; i < 708; ++i) custom[i] = static_cast<uint8_t>(i);
    WriteRegValue(kHiveCurrentUser, Key("Palette"), "Custom", kRegBytes, custom, sizeof custom);
    Int("", "ClearFirst", 1);
    ASSERT_EQ(LoadRegistryDisplay(io_, "Old"), 1);
    const PaletteSettings& p = display_.palette;
    EXPECT_EQ(p.effect[0], 3);
    EXPECT_EQ(p.effect[1], 5);
    EXPECT_EQ(p.effect[2], 3);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(p.controls[ch][kPalCycleRate].value, 40) << ch;
        EXPECT_EQ(p.controls[ch][kPalCycleRate].sense, 2) << ch;
    }
    EXPECT_EQ(p.controls[2][kPalDensity].value, 20);
    EXPECT_EQ(p.controls[2][kPalDensity].source, 0);
    EXPECT_EQ(p.controls[0][kPalDensity].source, kSourceRandom);
    EXPECT_EQ(p.custom[1].r, 3);
    EXPECT_EQ(p.custom[235].b, static_cast<uint8_t>(707));
    EXPECT_EQ(display_.clear_first, 1);
}

TEST_F(LegacyTest, OldestPaletteFormIsConverted) {
    CreateKey(kHiveCurrentUser, Key("Modules\\Bezier"));
    Int("Palette", "Shifted", 1);
    // The 7 is a density here and not a source: it becomes a random density with the range 7 to
    // 11. "RedSource", "RedScale" and "RedSense" belong to the scale control instead.
    Int("Palette", "RedDensitySource", 7);  // the oldest form kept the density here
    Int("Palette", "RedSource", 2);
    Int("Palette", "RedScale", 80);
    Int("Palette", "RedScaleLo", 20);
    Int("Palette", "RedScaleHi", 90);
    Int("Palette", "RedSense", 3);
    Int("Palette", "Together", 1);
    Int("Palette", "AllEffect", 4);
    // The conversion draws the directions from this generator, so a fixed seed is needed for the
    // exact check at the end.
    ctx_.random.seed(1);
    ASSERT_EQ(LoadRegistryDisplay(io_, "Old"), 1);
    const PaletteSettings& p = display_.palette;
    const Control& density = p.controls[0][kPalDensity];
    EXPECT_EQ(density.range_lo, 7);
    EXPECT_EQ(density.range_hi, 11);
    EXPECT_EQ(density.source, kSourceRandom);
    const Control& scale = p.controls[0][kPalScale];
    EXPECT_EQ(scale.source, 2);
    EXPECT_EQ(scale.value, 80);
    EXPECT_EQ(scale.range_lo, 20);
    EXPECT_EQ(scale.range_hi, 90);
    EXPECT_EQ(scale.sense, 3);
    EXPECT_EQ(p.controls[1][kPalScale].source, kSourceSet);  // green had no oldest-form source
    EXPECT_EQ(p.controls[0][kPalRampDecay].range_lo, 3);
    // A direction is 1, 2 or 3 with either sign, and never 0.
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t lo = p.controls[ch][kPalDirection].range_lo;
        EXPECT_TRUE(lo == 1 || lo == 2 || lo == 3 || lo == -1 || lo == -2 || lo == -3) << lo;
        EXPECT_EQ(p.effect[ch], 4);
    }
    // The same seed gives the same directions: two numbers of the shared generator per channel.
    Random r;
    r.seed(1);
    const int32_t r1 = r.next(), r2 = r.next();
    // The first number picks the sign and the second the size. With an even r1 and r2 % 3 equal to
    // 1, the result is 1 * (1 + 1) = 2. This holds only while nothing else draws from the
    // generator before channel 0 is converted.
    EXPECT_EQ(p.controls[0][kPalDirection].range_lo, (r1 % 2 == 0 ? 1 : -1) * (1 + r2 % 3));
}

TEST_F(LegacyTest, NoModuleKeyGivesZero) {
    // A module that is already loaded, to show what a load that finds nothing does to it.
    AppendModule(ctx_, io_.env, display_.lists, kTypeBezier);
    EXPECT_EQ(LoadRegistryDisplay(io_, "Old"), 0);
    EXPECT_EQ(Count(kTypeBezier), 1);  // modules are freed only when a stored one is found
}

TEST_F(LegacyTest, PlugInWithoutABinderStopsTheLoad) {
    Text("Modules\\PlugIn", "PluginPath", "thing.so");
    EXPECT_EQ(LoadRegistryDisplay(io_, "Old"), 0);
    // The failed load has to bring the pause count back down as well.
    EXPECT_EQ(pause_.load(), 0);
    std::string bound;
    // The binder runs after the stored path has been put into the module, and its return value of
    // 1 lets the load go on.
    io_.bind_plugin = [&](Module& m) {
        bound = m.plugin_path;
        return 1;
    };
    EXPECT_EQ(LoadRegistryDisplay(io_, "Old"), 1);
    EXPECT_EQ(bound, "thing.so");
}

TEST_F(LegacyTest, MigrationWritesFilesAndRemovesTheSubtree) {
    CreateSaverKey();
    // "Two" is active before the migration and must still be active after it, although both
    // displays are converted on the way.
    WriteSaverString("Active", "Two");
    CreateKey(kHiveCurrentUser, LegacyDisplayKeyPath("One") + "\\Modules\\Bezier");
    CreateKey(kHiveCurrentUser, LegacyDisplayKeyPath("Two") + "\\Modules\\Random");
    std::vector<std::string> reported;
    // Each display is reported by name, in order, always with position 85. The last argument comes
    // back to the callback as its user pointer.
    MigrateRegistryDisplays(
        io_,
        [](void* user, int32_t position, const char* text) {
            EXPECT_EQ(position, 85);
            static_cast<std::vector<std::string>*>(user)->push_back(text);
        },
        &reported);
    EXPECT_EQ(reported, (std::vector<std::string>{"Updating: One", "Updating: Two"}));
    EXPECT_EQ(DisplaySectionUsed("One", "Bezier"), 1);
    EXPECT_EQ(DisplaySectionUsed("Two", "Random"), 1);
    EXPECT_FALSE(KeyExists(kHiveCurrentUser, std::string(kSaverKeyPath) + "\\Saved"));
    std::string active;
    ReadSaverString("Active", &active);
    EXPECT_EQ(active, "Two");
}

// ---- record form ------------------------------------------------------------------------------

void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// One record is the path length, path, name length, name, type, data size and data. Both lengths
// count the closing zero byte; the data size has no such extra. "Palette" and "AllEffect" with
// four data bytes take 4 + 8 + 4 + 10 + 4 + 4 + 4 = 38 bytes.
std::string Record(const std::string& path, const std::string& name, uint32_t type, const std::string& data) {
    std::string r;
    PutU32(r, static_cast<uint32_t>(path.size() + 1));
    r += path;
    r += '\0';
    PutU32(r, static_cast<uint32_t>(name.size() + 1));
    r += name;
    r += '\0';
    PutU32(r, type);
    PutU32(r, static_cast<uint32_t>(data.size()));
    r += data;
    return r;
}

// The explicit length keeps the zero bytes, which would otherwise end the string early.
std::string Int4(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// The magic is followed directly by the records, with no count and no end mark, so the end of the
// file ends the list. Paths are relative to the display's own key.
std::string OldBezierFile() {
    std::string f;
    PutU32(f, kRecordMagic);
    f += Record("Modules\\Bezier", "Control4", kRegBytes, Int4(9));
    f += Record("Modules\\Bezier", "Check4", kRegBytes, Int4(2));
    f += Record("Palette", "AllEffect", kRegBytes, Int4(2));
    f += Record("", "ClearFirst", kRegBytes, Int4(0));
    return f;
}

using RecordTest = StoreTest;

TEST_F(RecordTest, LoadingConvertsToTheTextForm) {
    CreateSaverKey();
    WriteSaverString("Active", "Keep");
    WriteDisplay("Old", OldBezierFile());
    EXPECT_TRUE(IsRecordDisplayFile(Folder() + "/Old.MDR"));
    ASSERT_EQ(LoadDisplayFile(io_, "Old"), 1);
    EXPECT_EQ(BezierControl("Speed").value, 9);
    EXPECT_EQ(BezierControl("Speed").source, 2);
    EXPECT_EQ(display_.clear_first, 0);
    EXPECT_EQ(display_.palette.effect[1], 2);
    EXPECT_FALSE(IsRecordDisplayFile(Folder() + "/Old.MDR"));
    EXPECT_EQ(DisplaySectionUsed("Old", "Bezier"), 1);
    // The conversion must leave no working copy in the registry under the testing name. Unlike an
    // import, a plain load also leaves "Active" alone.
    EXPECT_FALSE(KeyExists(kHiveCurrentUser, LegacyDisplayKeyPath(kTestingDisplayName)));
    std::string active;
    ReadSaverString("Active", &active);
    EXPECT_EQ(active, "Keep");
}

TEST_F(RecordTest, ImportAsksBeforeOverwriting) {
    CreateSaverKey();
    WriteDisplay("Old", "[Header]\r\nMagic=1\r\n[Random]\r\nUsed=1\r\n");
    WriteFile(home_ + "/incoming/Old.MDR", OldBezierFile());
    std::vector<std::string> asked;
    auto no = [&](const std::string& name) {
        asked.push_back(name);
        return false;
    };
    // A refusal returns 0 and leaves the existing file as it was, which the Random section shows.
    EXPECT_EQ(ImportDisplayFile(io_, home_ + "/incoming/Old.MDR", no, nullptr), 0);
    EXPECT_EQ(asked, (std::vector<std::string>{"Old"}));
    EXPECT_EQ(DisplaySectionUsed("Old", "Random"), 1);
    EXPECT_EQ(OverwriteQuestionText("Old"), "This will overwrite your existing settings for \"Old\"\n\nDo you wish to proceed?");

    std::string imported;
    EXPECT_EQ(ImportDisplayFile(io_, home_ + "/incoming/Old.MDR", [](const std::string&) { return true; }, &imported), 1);
    EXPECT_EQ(imported, "Old");
    EXPECT_FALSE(IsRecordDisplayFile(Folder() + "/Old.MDR"));
    EXPECT_EQ(DisplaySectionUsed("Old", "Bezier"), 1);
    // The import replaces the display as a whole. Merging the two would have left the Random
    // section in place.
    EXPECT_EQ(DisplaySectionUsed("Old", "Random"), 0);
    EXPECT_TRUE(IsRecordDisplayFile(home_ + "/incoming/Old.MDR"));  // the imported file stays as it was
    std::string active;
    ReadSaverString("Active", &active);
    EXPECT_EQ(active, "Old");
    EXPECT_FALSE(KeyExists(kHiveCurrentUser, LegacyDisplayKeyPath("Old")));
}

TEST_F(RecordTest, TextFormImportCopiesTheFile) {
    const std::string text = "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n";
    WriteFile(home_ + "/in/New One.MDR", text);
    // No display of this name exists yet, so the missing question callback does not matter. The
    // null for the imported name is accepted too.
    EXPECT_EQ(ImportDisplayFile(io_, home_ + "/in/New One.MDR", nullptr, nullptr), 1);
    EXPECT_EQ(ReadFile(Folder() + "/New One.MDR"), text);
    EXPECT_EQ(Count(kTypeBezier), 1);
    // Without an answer to the question an existing display is left alone.
    EXPECT_EQ(ImportDisplayFile(io_, home_ + "/in/New One.MDR", nullptr, nullptr), 0);
}

TEST_F(RecordTest, FaultyRecords) {
    struct Case { const char* what; std::string file; int32_t result; };
    std::string oversized;
    PutU32(oversized, kRecordMagic);
    // One byte above the limit of 1024, which fails the whole import.
    oversized += Record("Palette", "AllEffect", kRegBytes, std::string(1025, 'x'));
    std::string bad_path;
    PutU32(bad_path, kRecordMagic);
    bad_path += Record("Modules\\\\Bezier", "Control4", kRegBytes, Int4(9));
    std::string truncated = OldBezierFile();
    // Cuts into the four data bytes of the last record, so its size promises more than the file
    // holds. That counts as the end of the list and not as an error.
    truncated.resize(truncated.size() - 2);
    // The magic strings are given with their lengths because they contain zero bytes. A file with
    // the magic and no records is valid, while one shorter than the magic is not.
    const Case cases[] = {
        {"data above 1024 bytes", oversized, 0},
        {"empty name inside the key path", bad_path, 0},
        {"cut short: the end of the records", truncated, 1},
        {"wrong magic", std::string("\x01\x42\x00\x42", 4), 0},
        {"magic only", std::string("\x00\x42\x00\x42", 4), 1},
        {"too short", std::string("\x00\x42", 2), 0},
    };
    for (const Case& c : cases) {
        WriteFile(home_ + "/rec.MDR", c.file);
        EXPECT_EQ(ImportRecordDisplayFile("Rec", home_ + "/rec.MDR"), c.result) << c.what;
    }
}

}  // namespace
}  // namespace mandra::test
