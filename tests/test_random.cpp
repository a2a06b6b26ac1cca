// Random play: the switch in its four modes, choosing a display, play lists.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/play_list.h"
#include "modules/random_host.h"
#include "run/run_loop.h"
#include "run/virtual_run.h"
#include "modules/random.h"
#include "store/display_files.h"
#include "tests/runloop_fixture.h"

using namespace mandra;
using namespace mandra::test;

namespace {

// The Random module runs with its real operations while the Bezier, Star and Cyclic types are
// probes, so the tests watch what is chosen and when, not what is drawn.
class RandomPlay : public ::testing::Test {
protected:
    PrivateHome home;
    VirtualRunClock clock{1000};
    EngineContext ctx{&clock};
    FrameSurface surface{64, 48};
    RunEngine e;

    void SetUp() override {
        // The probe records are not part of the fixture, so those of an earlier test are dropped
        // first.
        Probes().clear();
        ctx.module_ops[kTypeBezier] = &kProbeOps;
        ctx.module_ops[kTypeStar] = &kProbeOps;
        ctx.module_ops[kTypeCyclic] = &kProbeOps;
        ctx.module_ops[kTypeRandom] = &kRandomOps;
        e.ctx = &ctx;
        e.surface = &surface;
        // Made once e has its context and surface. The engine owns the host and ctx gets only a
        // plain pointer to it.
        e.random_host = MakeRunRandomHost(e);
        ctx.random_host = e.random_host.get();
    }
    // A run always ends by calling free of every module, which releases what the Random module
    // allocated.
    void TearDown() override { CloseModules(e); }
    ModuleEnvironment Env() { return ModuleEnvironment{64, 48, &surface, nullptr}; }
    // A reference to the live state, so the interval and clear flag read through it are those of
    // the latest switch.
    RandomState& State() { return e.random_host->random_state(); }

    // A saved display with one probe module of type; sound makes one of its controls follow volume.
    void Save(const std::string& name, int32_t type = kTypeStar, bool sound = false) {
        // This Display is only a means to write the file. Its modules are freed afterwards, and
        // the display under test in e is not touched.
        Display d;
        ResetPaletteControls(d.palette);
        Module* m = AppendModule(ctx, Env(), d.lists, type);
        if (sound) m->controls[kProbeLinesSlot].source = kSourceVolume;
        Store(d, name);
        FreeAllModules(d.lists);
    }
    void Store(Display& d, const std::string& name) {
        DisplayIo io;
        io.ctx = &ctx;
        io.display = &d;
        io.env = Env();
        // SaveDisplay takes a string it may change, hence the copy. The assertion returns only
        // from this helper, so a failed save doesn't stop the calling test by itself.
        std::string n = name;
        ASSERT_EQ(SaveDisplay(io, n), 1) << name;
    }
    void SavePlayList(const std::string& name, const std::vector<PlayListEntry>& items, int32_t ordered) {
        Display d;
        ResetPaletteControls(d.palette);
        // The saved form of a play list is a Sequencer module together with the list's entries.
        AppendModule(ctx, Env(), d.lists, kTypeSequencer);
        // The list is sized here to the number of items, so the loop below can assign by index.
        PlayList& list = ResetPlayList(d, static_cast<int32_t>(items.size()));
        list.ordered_play = ordered;
        for (size_t i = 0; i < items.size(); ++i) list.entries[i] = items[i];
        Store(d, name);
        FreeAllModules(d.lists);
        ReleasePlayList(d);
    }
    static PlayListEntry Item(const char* name, int32_t seconds, int32_t clear) {
        PlayListEntry item{};
        SetPlayListName(item, name);
        item.seconds = seconds;
        item.clear = clear;
        return item;
    }
    // The default arguments equal the control table's defaults for order and duration. The values
    // go straight into the controls, so tests call this before StartDisplay.
    Module* AddRandom(int32_t mode, int32_t random_order = 1, int32_t duration = 16) {
        Module* r = AppendModule(ctx, Env(), e.display.lists, kTypeRandom);
        r->controls[kRandomSlotMode].value = mode;
        r->controls[kRandomSlotOrder].value = random_order;
        r->controls[kRandomSlotDuration].value = duration;
        return r;
    }
    // The next switch: time passes the interval and the Random module draws.
    void NextSwitch() {
        // One millisecond past the interval, which is read again each time because a play list
        // entry can change it.
        clock.advance(State().interval_ms + 1);
        Module* r = e.display.lists.head[kTypeRandom];
        ASSERT_NE(r, nullptr);
        // Only the Random module draws, so a switch is the one thing that happens; the other
        // modules in the lists aren't drawn.
        r->ops.draw(r);
    }
    // Leaves out the Random module itself. Types come in ascending number whatever order the
    // modules were added in, so the lists compared with it must be written that way.
    std::vector<int32_t> PlayingTypes() {
        std::vector<int32_t> types;
        for (int32_t t = 0; t < kTypeRandom; ++t) {
            for (Module* m = e.display.lists.head[t]; m; m = m->next) types.push_back(t);
        }
        return types;
    }
};

TEST_F(RandomPlay, ControlTable) {
    Module* r = AddRandom(2);
    struct Row { int slot; const char* name; int32_t lo, hi, value, store; };
    const Row rows[] = {
        {0, "Actv/Svd/Snd", 0, 2, 2, 0}, {1, "Maximum at once", 1, 22, 1, 1}, {3, "Random Controls", 0, 1, 0, 3},
        {4, "Clear Screen", 0, 1, 1, 4}, {5, "Random Order", 0, 1, 1, -1}, {8, "Duration", 1, 1000, 16, 2},
        {9, "Strength", -10, 10, 1, 9},
    };
    for (const Row& row : rows) {
        const Control& c = r->controls[row.slot];
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(c.defined);
        EXPECT_STREQ(c.name, row.name);
        EXPECT_EQ(c.limit_lo, row.lo);
        EXPECT_EQ(c.limit_hi, row.hi);
        // Compares the default and not the current value, since AddRandom has already written
        // mode, order and duration.
        EXPECT_EQ(c.default_value, row.value);
        EXPECT_EQ(c.store_number, row.store);
        EXPECT_EQ(c.source, kSourceSet);
        EXPECT_EQ(c.animatable, 0);
    }
    EXPECT_FALSE(r->controls[2].defined);
}

TEST_F(RandomPlay, ActiveModeCopiesModulesOfItsOwnDisplay) {
    AppendModule(ctx, Env(), e.display.lists, kTypeBezier);
    AppendModule(ctx, Env(), e.display.lists, kTypeStar);
    Module* r = AddRandom(kRandomActive);
    // Three at once from a display of two modules can only be met by using one of them more than
    // once.
    r->controls[kRandomSlotMaxAtOnce].value = 3;
    StartDisplay(e, nullptr);
    bool three_beziers = false;
    for (int i = 0; i < 40; ++i) {
        const std::vector<int32_t> types = PlayingTypes();
        ASSERT_EQ(types.size(), 3u);
        for (int32_t t : types) ASSERT_TRUE(t == kTypeBezier || t == kTypeStar);
        // The display owns a single Bezier, so three at a time prove that a module may be picked
        // again within one round. The flag collects over 40 rounds because no single round has to
        // show it.
        three_beziers |= types == std::vector<int32_t>{kTypeBezier, kTypeBezier, kTypeBezier};
        NextSwitch();
    }
    EXPECT_TRUE(three_beziers);
    // Copies are named by their own instance numbers.
    std::set<std::string> names;
    // A set drops duplicates, so a size of 3 means that no two copies share a name.
    for (Module* m = e.display.lists.head[kTypeBezier]; m; m = m->next) names.insert(m->name);
    for (Module* m = e.display.lists.head[kTypeStar]; m; m = m->next) names.insert(m->name);
    EXPECT_EQ(names.size(), 3u);
    // Free puts the display's own modules back.
    CloseModules(e);
    // TearDown calls CloseModules again after this, so a second call on the restored lists has to
    // be harmless.
    EXPECT_EQ(PlayingTypes(), (std::vector<int32_t>{kTypeBezier, kTypeStar}));
}

TEST_F(RandomPlay, ActiveModeWithNothingToPickRunsOneDefaultCyclic) {
    AddRandom(kRandomActive);
    StartDisplay(e, nullptr);
    // The display holds nothing but the Random module, so there is no module to copy and a Cyclic
    // one is made instead.
    EXPECT_EQ(PlayingTypes(), (std::vector<int32_t>{kTypeCyclic}));
    const Module* cyclic = e.display.lists.head[kTypeCyclic];
    EXPECT_EQ(cyclic->controls[kProbeLinesSlot].value, cyclic->controls[kProbeLinesSlot].default_value);
    EXPECT_EQ(e.display.lists.active[kTypeRandom], 1);
}

TEST_F(RandomPlay, OrderedPlayGoesByNameAndDurationModNeverGoesBelowASecond) {
    // Saved in an order that is neither the expected one nor alphabetical without regard to case,
    // which would be alpha, Beta, Zeta.
    for (const char* n : {"alpha", "Zeta", "Beta"}) Save(n);
    e.options.duration_mod = -30;
    AddRandom(kRandomSaved, /*random_order=*/0, /*duration=*/1);
    StartDisplay(e, nullptr);
    // StartDisplay has already loaded the first display, so three switches make four names, the
    // last of them showing the return to the start of the list.
    std::vector<std::string> played{e.display.name};
    for (int i = 0; i < 3; ++i) {
        NextSwitch();
        played.push_back(e.display.name);
    }
    // Case-sensitive name order: upper case first.
    EXPECT_EQ(played, (std::vector<std::string>{"Beta", "Zeta", "alpha", "Beta"}));
    // A duration of 1 reduced by duration_mod would fall below a second, but the interval stops at
    // 1000 ms.
    EXPECT_EQ(State().interval_ms, 1000u);
}

TEST_F(RandomPlay, SoundModeKeepsTheLastLoadedDisplayWhenNoneUsesSound) {
    Save("quiet one");
    Save("quiet two");
    // Sound is reported as arriving and in use, so the refusals below come from the displays
    // themselves and not from a lack of sound.
    ctx.frame->sound_arriving.store(1);
    ctx.frame->sound_enabled_modules.store(1);
    Module* r = AddRandom(kRandomSound);
    StartDisplay(e, nullptr);
    // Every candidate was loaded and refused; what was loaded last still plays.
    const std::string name = e.display.name;
    // Candidates are tried in random order here, so either one may be the last loaded.
    EXPECT_TRUE(name == "quiet one" || name == "quiet two") << name;
    EXPECT_EQ(PlayingTypes(), (std::vector<int32_t>{kTypeStar}));
    // With no acceptable candidate the choice returns -1, even though a display has been loaded
    // and is playing.
    EXPECT_EQ(ChooseDisplay(*r), -1);
}

TEST_F(RandomPlay, SoundModeTakesADisplayThatUsesSound) {
    Save("quiet");
    Save("loud", kTypeBezier, /*sound=*/true);
    ctx.frame->sound_arriving.store(1);
    ctx.frame->sound_enabled_modules.store(1);
    AddRandom(kRandomSound);
    StartDisplay(e, nullptr);
    // Only "loud" has a control that follows volume, so every switch has to come back to it
    // although "quiet" is also a candidate.
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(e.display.name, "loud");
        NextSwitch();
    }
}

TEST_F(RandomPlay, PlayListSkipsPlayListsAndAppliesSecondsAndClearFlags) {
    Save("one");
    Save("two", kTypeBezier);
    SavePlayList("inner list", {Item("one", 5, 0)}, 1);
    // The nested list stands first, so if it weren't skipped, it would be the first thing played
    // and show an interval of 9000.
    SavePlayList("outer", {Item("inner list", 9, 1), Item("one", 7, 0), Item("two", 3, 1)}, 1);
    // The list has to be in e.display before StartDisplay, which is the step that turns it into a
    // Random module.
    ASSERT_EQ(LoadNamedDisplay(e, "outer"), true);
    StartDisplay(e, nullptr);  // the play list becomes a Random module in play-list mode
    Module* r = e.display.lists.head[kTypeRandom];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->controls[kRandomSlotMode].value, kRandomPlayList);
    RandomView view;
    ASSERT_TRUE(InspectRandom(r, view));
    ASSERT_EQ(view.candidates.size(), 2u);  // "inner list" left out
    struct Want { const char* name; uint32_t interval; int32_t clear; };
    // Each interval is the entry's seconds times 1000, so 7 gives 7000 and 3 gives 3000, in place
    // of the module's own duration. The third row is the return to the first entry.
    const Want wants[] = {{"one", 7000, 0}, {"two", 3000, 1}, {"one", 7000, 0}};
    for (const Want& w : wants) {
        EXPECT_STREQ(e.display.name, w.name);
        EXPECT_EQ(State().interval_ms, w.interval);
        EXPECT_EQ(State().clear_screen, w.clear);
        NextSwitch();
    }
}

TEST_F(RandomPlay, LoadedDisplaysDoNotChangeTheRunsOptions) {
    Save("a");
    // These are set before the start, and they are the values a switch has to bring back after
    // loading a display.
    e.options.show_info = 0;
    e.options.priority = 0x20;
    e.display.clear_first = 1;
    AddRandom(kRandomSaved);
    StartDisplay(e, nullptr);
    e.options.show_info = 1;  // as if a load had changed it
    NextSwitch();
    // The 1 written after the start is gone: the switch restored the 0 the run began with.
    // Clear_first is checked as well because it sits in the display, where a load could replace
    // it.
    EXPECT_EQ(e.options.show_info, 0);
    EXPECT_EQ(e.options.priority, 0x20);
    EXPECT_EQ(e.display.clear_first, 1);
}

TEST_F(RandomPlay, RandomControlsGivesEveryChosenControlTheRandomSource) {
    AppendModule(ctx, Env(), e.display.lists, kTypeStar);
    Module* r = AddRandom(kRandomActive);
    r->controls[kRandomSlotControls].value = 1;
    StartDisplay(e, nullptr);
    // Looked up after the start, when the list holds the copy that was picked and not the module
    // appended above.
    const Module* m = e.display.lists.head[kTypeStar];
    ASSERT_NE(m, nullptr);
    for (const Control& c : m->controls) {
        // Undefined slots are skipped, as they hold no control that could be given a source.
        if (c.defined) { EXPECT_EQ(c.source, kSourceRandom) << c.name; }
    }
}

}  // namespace
