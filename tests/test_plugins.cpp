// The plug-in loader against real plug-in libraries built for the tests (tests/plugins/).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/bubbles_reference.h"
#include "core/context.h"
#include "core/frame_surface.h"
#include "mandra/plugin.h"
#include "platform/raster.h"
#include "core/module.h"
#include "run/virtual_run.h"
#include "modules/random.h"
#include "modules/registry.h"
#include "plugins/callbacks.h"
#include "plugins/loader.h"
#include "runloop_fixture.h"
#include "store/display_files.h"
#include "store/paths.h"
#include "store/saver_key.h"

// POSIX leaves this declaration to the program. RunProgram and RunTool pass it to posix_spawn, so
// their children see the same environment as the test.
extern char** environ;

// ThreadSanitizer holds asynchronous signals until the thread enters a function it intercepts,
// so a plug-in that spins without calling anything cannot be interrupted under it.
#if defined(__SANITIZE_THREAD__)
#define MANDRA_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MANDRA_UNDER_TSAN 1
#endif
#endif

namespace mandra {
namespace {

namespace fs = std::filesystem;

// Kept in a function-local static because the reporter is a plain function and cannot carry state
// of its own. It is shared between tests, so SetUp clears it.
std::vector<std::string>& Reported() {
    static std::vector<std::string> names;
    return names;
}
// Holds only the most recent report and is not cleared by SetUp.
std::string& LastReportText() {
    static std::string text;
    return text;
}
void Report(const char* caption, const char* text) {
    EXPECT_STREQ(caption, "Invalid Plug-In Module");
    LastReportText() = text;
    // The export's name stands between the two quotes of the text.
    const char* open = std::strchr(text, '\'');
    const char* close = open != nullptr ? std::strchr(open + 1, '\'') : nullptr;
    // If the text has no pair of quotes, the whole text is recorded, which makes a comparison with
    // the expected export names fail visibly.
    Reported().push_back(open != nullptr && close != nullptr ? std::string(open + 1, close) : text);
}

// Gives each test a private home, a context with the built-in modules, a 64 x 48 surface and an
// empty set of lists. Tests name a library with Make, or name and bind it with Bound, then call
// its operations through the module or look inside the library with Probe.
class PlugInTest : public ::testing::Test {
protected:
    // The saver key is created before UseFolder writes the plug-in folder into it. The context is
    // made current because callbacks such as PlugInIsRunning take no argument that could lead them
    // to one.
    void SetUp() override {
        InstallPlugInLoader();
        CreateSaverKey();
        UseFolder(MANDRA_TEST_PLUGIN_DIR);
        InstallBuiltinModules(ctx_);
        SetCurrentContext(&ctx_);
        Reported().clear();
        SetMissingExportReporter(Report);
    }
    // The modules are freed first, while the context is still current. The reporter and the
    // current context are process-wide, so they are cleared before ctx_ is destroyed with the
    // fixture.
    void TearDown() override {
        FreeAllModules(lists_);
        SetMissingExportReporter(nullptr);
        SetCurrentContext(nullptr);
    }

    static void UseFolder(const std::string& folder) { WriteSaverString("PlugInDir", folder); }

    // Appends a module and sets its path only; binding is left to the caller, so that failures can
    // be tested.
    Module* Make(const std::string& file) {
        Module* m = AppendModule(ctx_, env_, lists_, kTypePlugIn);
        std::strncpy(m->plugin_path, file.c_str(), sizeof m->plugin_path - 1);
        return m;
    }
    // A failed binding is recorded but the module is still returned: the ASSERT macros cannot be
    // used in a function that returns a value. Tests that depend on the operations notice when
    // they use them.
    Module* Bound(const std::string& file) {
        Module* m = Make(file);
        EXPECT_EQ(BindPlugIn(m), 1) << file;
        return m;
    }
    // Reads a variable exported by the module's library. The cast is unchecked, so T has to match
    // the type the plug-in declares. A missing name fails the test and yields a zero value instead
    // of dereferencing null.
    template <typename T>
    static T Probe(const Module& m, const char* name) {
        void* p = dlsym(PlugInHandleOf(m), name);
        EXPECT_NE(p, nullptr) << name;
        return p != nullptr ? *static_cast<T*>(p) : T{};
    }

    // Comes first among the members, so the private home exists before the others are built and is
    // removed after them.
    test::PrivateHome home_;
    EngineContext ctx_;
    FrameSurface surface_{64, 48};
    // Takes the address of surface_, which therefore has to be declared above it.
    ModuleEnvironment env_{64, 48, &surface_, nullptr};
    ModuleLists lists_{};
};

// Loading and binding are separate outcomes: a library may be held by the module although the
// binding failed.
struct BindCase {
    const char* file;
    int32_t result;
    std::vector<std::string> reported;  // missing exports named, in order
    bool library_loaded;
};

TEST_F(PlugInTest, BindingOutcomes) {
    // The About export is optional, the initialize export is not. An empty name, a missing file
    // and a name with a folder part load nothing and report nothing. The library that faults while
    // binding stays loaded, but gives 0 without naming an export.
    const BindCase cases[] = {
        {"tp_full.so", 1, {}, true},
        {"tp_no_about.so", 1, {}, true},
        // Neither "DoInitialize" nor "DoClose": only the first is named; the binding stops there.
        {"tp_no_initialize.so", 0, {"DoInitialize"}, true},
        {"", 0, {}, false},
        {"missing.so", 0, {}, false},
        {"../test-plugins/tp_full.so", 0, {}, false},
        {"tp_bind_fault.so", 0, {}, true},
    };
    for (const BindCase& c : cases) {
        Reported().clear();
        Module* m = Make(c.file);
        EXPECT_EQ(BindPlugIn(m), c.result) << c.file;
        EXPECT_EQ(Reported(), c.reported) << c.file;
        EXPECT_EQ(PlugInHandleOf(*m) != nullptr, c.library_loaded) << c.file;
        // A failed binding leaves no entry operation for a run to call.
        EXPECT_EQ(m->ops.draw != nullptr, c.result == 1) << c.file;
        EXPECT_EQ(m->ops.initialize != nullptr, c.result == 1) << c.file;
    }
    // Only one case reported a missing export, so its text is still here although other cases ran
    // after it.
    EXPECT_EQ(LastReportText(),
              "This plug-in module does not export a required entry point.\n\nPlease inform the developer of this "
              "plug-in module that the'DoInitialize' entry point has not been properly exported.");
}

TEST_F(PlugInTest, AboutIsRecordedOnlyWhenExported) {
    EXPECT_NE(Bound("tp_full.so")->ops.about, nullptr);
    EXPECT_EQ(Bound("tp_no_about.so")->ops.about, nullptr);
}

TEST_F(PlugInTest, MissingExportsAreSilentWithoutTheDialog) {
    SetMissingExportReporter(nullptr);
    std::string why;
    // With no reporter installed the reason is still available through the optional second
    // argument.
    EXPECT_EQ(BindPlugIn(Make("tp_no_initialize.so"), &why), 0);
    EXPECT_TRUE(Reported().empty());
    EXPECT_EQ(why, "does not export \"DoInitialize\"");
}

TEST_F(PlugInTest, ControlSlotsAndStrength) {
    Module* m = Bound("tp_full.so");
    // The plug-in keeps the answers to its own attempts to define controls. Slot 9 is refused, 31
    // is accepted as the last slot and 32 is out of range.
    EXPECT_EQ(Probe<int32_t>(*m, "tp_define9_result"), 0);
    EXPECT_EQ(Probe<int32_t>(*m, "tp_define31_result"), 1);
    EXPECT_EQ(Probe<int32_t>(*m, "tp_define32_result"), 0);
    const Control& last = m->controls[31];
    EXPECT_TRUE(last.defined);
    EXPECT_STREQ(last.name, "Last");
    EXPECT_EQ(last.store_number, 31);
    // Slot 9 is the host's, whatever the plug-in tried to put there.
    const Control& s = m->controls[9];
    EXPECT_TRUE(s.defined);
    EXPECT_STREQ(s.name, "Strength");
    EXPECT_EQ(s.value, 1);
    EXPECT_EQ(s.store_number, 9);
    EXPECT_EQ(s.limit_lo, -10);
    EXPECT_EQ(s.limit_hi, 10);
    EXPECT_EQ(s.range_lo, -10);
    EXPECT_EQ(s.range_hi, 10);
    EXPECT_EQ(s.source, 0);
    EXPECT_EQ(s.sense, 10);
    EXPECT_EQ(s.animatable, 1);
}

TEST_F(PlugInTest, CallbacksAnswerAsDocumented) {
    EXPECT_EQ(PlugInIndexColour(5), 0x01000005u);
    EXPECT_EQ(PlugInIndexColour(0xABCD0007u), 0x01000007u);  // only the low 16 bits
    Module* m = Bound("tp_full.so");
    // The interface's module type is an opaque name for the host's Module, so the same pointer is
    // passed under the other type. The surface is handled the same way below.
    auto* pm = reinterpret_cast<MandraModule*>(m);
    EXPECT_EQ(PlugInWidthOf(pm), 64);
    EXPECT_EQ(PlugInHeightOf(pm), 48);
    EXPECT_EQ(PlugInSurfaceOf(pm), reinterpret_cast<MandraSurface*>(&surface_));
    EXPECT_EQ(PlugInSlotValue(pm, 0), 10);
    EXPECT_EQ(PlugInSlotValue(pm, 40), 0);  // no such slot
    EXPECT_EQ(PlugInSlotChangesPerFrame(pm, 0), 0);
    m->controls[0].source = kSourceOscillate;
    // With both ends of the range at 40 an oscillating control can only give 40, whatever its
    // phase. The change of source also turns the "changes per frame" answer from 0 to 1.
    m->controls[0].range_lo = m->controls[0].range_hi = 40;
    EXPECT_EQ(PlugInSlotEvaluateInt(pm, 0), 40);
    EXPECT_EQ(PlugInSlotChangesPerFrame(pm, 0), 1);
    const float before = m->controls[0].phase;
    PlugInSlotEvaluate(pm, 0);
    EXPECT_NE(m->controls[0].phase, before);  // the phase advances
    EXPECT_EQ(PlugInIsRunning(), 1);          // no run watches: loops run out
}

TEST_F(PlugInTest, DrawPaintsThroughTheCallbacks) {
    Module* m = Bound("tp_full.so");
    // The order is the one a module needs: allocate, initialize, draw, then free.
    ASSERT_EQ(m->ops.allocate(m), 0);
    ASSERT_EQ(m->ops.initialize(m), 0);
    EXPECT_EQ(m->ops.draw(m), 0);
    EXPECT_EQ(Probe<uint32_t>(*m, "tp_colour5"), 0x01000005u);
    // The surface stores palette entries, not indices. Index 5 lies at kFirstAnimatedEntry + 5,
    // which is 15.
    EXPECT_EQ(surface_.get_pixel(0, 0), kFirstAnimatedEntry + 5);
    // Without a pen the rectangle's fill ends one pixel inside its right and bottom edges.
    EXPECT_EQ(surface_.get_pixel(30, 22), kFirstAnimatedEntry + 5);
    EXPECT_EQ(surface_.get_pixel(31, 23), 0);
    EXPECT_EQ(m->ops.free(m), 0);
}

TEST_F(PlugInTest, RebindingReplacesOperationsAndControls) {
    Module* m = Bound("tp_full.so");
    // A changed value and an extra control in slot 20 are planted here, so the second binding has
    // something to clear away.
    m->controls[0].value = 77;
    DefineControl(*m, 20, 20, "Stale", 0, 1, 0, 1, 0, 0, 10, 0);
    const int32_t registers = Probe<int32_t>(*m, "tp_registers");
    ASSERT_EQ(BindPlugIn(m), 1);
    // The counter is a variable inside the library. Going on from its old value shows that
    // registration ran once more and that the library was not unloaded in between, which would
    // have started the count afresh.
    EXPECT_EQ(Probe<int32_t>(*m, "tp_registers"), registers + 1);
    EXPECT_FALSE(m->controls[20].defined);
    EXPECT_EQ(m->controls[0].value, 10);
    // A re-binding to a library that fails leaves no operations behind.
    std::strcpy(m->plugin_path, "tp_no_initialize.so");
    EXPECT_EQ(BindPlugIn(m), 0);
    EXPECT_EQ(m->ops.draw, nullptr);
}

// RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
// load it. A successful call still adds a reference, and without the dlclose the question itself
// would keep the library loaded.
bool Loaded(const char* file) {
    const std::string path = std::string(MANDRA_TEST_PLUGIN_DIR) + "/" + file;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
}

TEST_F(PlugInTest, FreeingTheListReleasesEveryLibraryOnceAlsoForCopies) {
    Module* original = Bound("tp_full.so");
    Bound("tp_full.so");
    // A copy of the whole record, as the Random module makes them.
    Module* copy = AppendModule(ctx_, env_, lists_, kTypePlugIn);
    // The assignment below overwrites the whole record, so the number given by the append is saved
    // and put back.
    const int32_t instance = copy->instance;
    *copy = *original;
    copy->instance = instance;
    // The original's next link came over with the assignment and points at the second module. Left
    // in place it would close the list into a ring, because this copy is the tail.
    copy->next = nullptr;
    // Copying the record copies the library pointer but adds no hold. This takes the third one;
    // without it FreeType would give back one hold more than was taken.
    RetainPluginLibrary(*copy);
    ASSERT_TRUE(Loaded("tp_full.so"));
    // Read out beforehand because the record is no longer in the list to ask once RemoveModule has
    // run.
    void* removed_hold = original->library;
    RemoveModule(lists_, "PlugIn");  // RemoveModule does not release
    EXPECT_TRUE(Loaded("tp_full.so"));
    // Three holds were taken. The two modules still listed return theirs here, and the removed
    // module's hold keeps the library loaded until it is released by hand below.
    FreeType(lists_, kTypePlugIn);
    EXPECT_EQ(lists_.head[kTypePlugIn], nullptr);
    EXPECT_EQ(lists_.active[kTypePlugIn], 0);
    // Every other hold was given back exactly once (a second would crash here); the removed
    // module's is the last one.
    EXPECT_TRUE(Loaded("tp_full.so"));
    g_release_plugin_library(removed_hold);
    EXPECT_FALSE(Loaded("tp_full.so"));
}

TEST_F(PlugInTest, FreeTypeUnloadsTheLibrary) {
    Bound("tp_no_about.so");
    // Two modules bind the same library, so it may only disappear once both holds have been
    // returned.
    Bound("tp_no_about.so");
    ASSERT_TRUE(Loaded("tp_no_about.so"));
    FreeType(lists_, kTypePlugIn);
    EXPECT_FALSE(Loaded("tp_no_about.so"));
}

TEST_F(PlugInTest, ListsSoFilesOfTheFolderWithMenuIds) {
    const fs::path dir = fs::path(home_.dir()) / "mine";
    // Creates the folder under test and, inside it, a directory whose name ends in .so and which
    // must not be listed.
    fs::create_directories(dir / "folder.so");
    for (const char* name : {"a.so", "B.SO", "notes.txt", "c.so.bak", "d.So"}) std::ofstream(dir / name) << "x";
    UseFolder(dir.string());
    std::vector<std::pair<int32_t, std::string>> items;
    const int32_t count = ListPlugInFiles([&](int32_t id, const std::string& name) { items.emplace_back(id, name); });
    ASSERT_EQ(count, 3);
    // Compared as a set because the order in which a directory yields its files is not fixed. The
    // menu ids, on the other hand, must run from 3001 without a gap, in the order of the calls.
    std::set<std::string> names;
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].first, 3001 + static_cast<int32_t>(i));
        names.insert(items[i].second);
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.so", "B.SO", "d.So"}));
}

TEST_F(PlugInTest, FirstLookAtTheFolderBringsTheExamples) {
    // Takes back the folder set by SetUp, so that PlugInFolder falls back on the "plugins" folder
    // in the private home.
    WriteSaverValue("PlugInDir", kRegString, nullptr, 0);
    const fs::path folder = fs::path(home_.dir()) / "plugins";
    ASSERT_FALSE(fs::exists(folder));
    // The call is more than a query: the folder did not exist before it and holds the examples
    // afterwards.
    EXPECT_EQ(PlugInFolder(), folder.string());
    EXPECT_TRUE(fs::exists(folder / "bubbles.so"));
    EXPECT_TRUE(fs::exists(folder / "kaleido.so"));
    // The examples bind from there.
    EXPECT_EQ(BindPlugIn(Make("bubbles.so")), 1);
    EXPECT_EQ(BindPlugIn(Make("kaleido.so")), 1);
}

// Runs args[0] and waits for it. The result is the exit code, or -1 if the program could not be
// started or was ended by a signal. posix_spawn does not search PATH, so args[0] has to be a path.
// The arguments are taken by value because argv needs writable strings that outlive the call.
int RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compiles the shipped example as strict C99 with warnings as errors. Anything in the public
// header that only C++ accepts, or that draws a warning, fails here before a module is bound.
TEST_F(PlugInTest, APlugInBuiltByTheCCompilerAloneBindsAndDraws) {
    const char* source = MANDRA_SOURCE_TREE;
    const fs::path dir = fs::path(home_.dir()) / "c-only";
    fs::create_directories(dir);
    // The build line of docs/plugins.md, strict C99, with this build's header and library.
    ASSERT_EQ(RunProgram({MANDRA_C_COMPILER, "-std=c99", "-pedantic-errors", "-Wall", "-Wextra", "-Werror", "-O2",
                          "-shared", "-fPIC", "-I" + std::string(source) + "/include", "-o",
                          (dir / "bubbles.so").string(), std::string(source) + "/examples/plugins/bubbles.c",
                          "-L" MANDRA_LIB_DIR, "-lmandra-plugin"}),
              0);
    UseFolder(dir.string());
    Module* m = Bound("bubbles.so");
    ASSERT_NE(m->ops.draw, nullptr);
    m->ops.allocate(m);
    m->ops.initialize(m);
    EXPECT_EQ(m->ops.draw(m), 0);
    int painted = 0;
    for (int y = 0; y < 48; ++y) {
        // Counts pixels that hold an animated entry; black and the other fixed entries below the
        // first animated one are ignored. More than 64 of the 3072 pixels means more than one
        // row's worth was painted.
        for (int x = 0; x < 64; ++x) painted += surface_.get_pixel(x, y) >= kFirstAnimatedEntry ? 1 : 0;
    }
    EXPECT_GT(painted, 64);
    m->ops.free(m);
    EXPECT_EQ(*reinterpret_cast<void**>(&m->state), nullptr);  // DoClose released its state
}

// The benchmark's built-in twin of the example draws exactly what the plug-in draws.
TEST_F(PlugInTest, ExamplePixelsEqualTheBuiltInDrawing) {
    UseFolder(MANDRA_SHIPPED_PLUGIN_DIR);
    Module* m = Bound("bubbles.so");
    m->ops.allocate(m);
    m->ops.initialize(m);
    FrameSurface twin(64, 48);
    BubblesReference b;
    // Several frames are drawn without clearing, so both versions have to carry their state
    // forward alike; a deviation in one frame would remain in the picture or grow. The reference
    // takes its two control values from the module, so both use the same settings.
    for (int frame = 0; frame < 5; ++frame) {
        m->ops.draw(m);
        DrawBubblesReference(twin, b, 64, 48, m->controls[0].value, m->controls[1].value);
    }
    // One byte per pixel, 64 * 48 in total.
    EXPECT_EQ(std::memcmp(surface_.entries(), twin.entries(), 64 * 48), 0);
    m->ops.free(m);
}

// Every drawing function of the public interface against the surface operation it stands for:
// each case draws on two fresh surfaces over the same picture and compares every pixel.
struct DrawCase {
    const char* name;
    std::function<void(MandraSurface*)> through_interface;
    std::function<void(FrameSurface&)> on_surface;
};

// Gives each case a picture that is not blank. Operations that depend on what is already there,
// such as inversion and copying within the surface, would otherwise have little to show.
void Scene(FrameSurface& f) {
    f.select_pen(Pen::Solid(1, Colour::Index(3)));
    f.select_brush(Brush::Solid(Colour::Index(100)));
    f.rectangle(5, 5, 40, 30);
    f.line(0, 47, 63, 0);
}

TEST(PlugInDrawing, EveryFunctionDrawsWhatTheSurfaceDraws) {
    static const MandraPoint kPoints[] = {{3, 4}, {50, 10}, {30, 44}, {8, 30}, {60, 40}};
    static const Point kSurfacePoints[] = {{3, 4}, {50, 10}, {30, 44}, {8, 30}, {60, 40}};
    // A 5 x 3 index image, rows padded to 8 bytes, bottom row first.
    static const uint8_t kImage[] = {1, 2, 3, 4, 5, 0, 0, 0, 10, 20, 30, 40, 50, 0, 0, 0, 200, 210, 220, 230, 240, 0, 0, 0};
    const Colour c7 = Colour::Index(7), c9 = Colour::Index(9);
    // In each case the first function uses the public interface and the second the surface
    // directly. Where the surface has no matching call, the expected byte is written at y * 64 +
    // x. The pixel at (-1, 6) in the last case has no counterpart, because it lies outside and
    // must draw nothing.
    const std::vector<DrawCase> cases = {
        {"wide pen lines",
         [](MandraSurface* s) { mandra_set_pen(s, MANDRA_INDEX_COLOUR(7), 5); mandra_move_to(s, 2, 2); mandra_line_to(s, 60, 40); },
         [&](FrameSurface& f) { f.select_pen(Pen::Solid(5, c7)); f.move_to(2, 2); f.line_to(60, 40); }},
        {"polyline",
         [](MandraSurface* s) { mandra_set_pen(s, MANDRA_INDEX_COLOUR(7), 1); mandra_polyline(s, kPoints, 5); },
         [&](FrameSurface& f) { f.select_pen(Pen::Solid(1, c7)); f.polyline(kSurfacePoints, 5); }},
        {"polygon, alternate fill",
         [](MandraSurface* s) { mandra_set_pen(s, MANDRA_INDEX_COLOUR(7), 2); mandra_set_brush(s, MANDRA_INDEX_COLOUR(9)); mandra_polygon(s, kPoints, 5); },
         [&](FrameSurface& f) { f.select_pen(Pen::Solid(2, c7)); f.select_brush(Brush::Solid(c9)); f.polygon(kSurfacePoints, 5); }},
        {"ellipse without pen",
         [](MandraSurface* s) { mandra_set_null_pen(s); mandra_set_brush(s, MANDRA_INDEX_COLOUR(9)); mandra_ellipse(s, -5, 3, 41, 47); },
         [&](FrameSurface& f) { f.select_pen(Pen::Null()); f.select_brush(Brush::Solid(c9)); f.ellipse(-5, 3, 41, 47); }},
        {"rectangle without brush",
         [](MandraSurface* s) { mandra_set_pen(s, MANDRA_INDEX_COLOUR(7), 3); mandra_set_null_brush(s); mandra_rectangle(s, 10, 12, 50, 40); },
         [&](FrameSurface& f) { f.select_pen(Pen::Solid(3, c7)); f.select_brush(Brush::Null()); f.rectangle(10, 12, 50, 40); }},
        {"raster-2 not",
         [](MandraSurface* s) { mandra_set_rop2(s, MANDRA_R2_NOT); mandra_set_pen(s, MANDRA_BLACK, 4); mandra_move_to(s, 0, 20); mandra_line_to(s, 63, 20); mandra_set_rop2(s, MANDRA_R2_COPYPEN); },
         [&](FrameSurface& f) { f.set_rop2(Rop2::Not); f.select_pen(Pen::Solid(4, Colour::Black())); f.move_to(0, 20); f.line_to(63, 20); f.set_rop2(Rop2::CopyPen); }},
        {"pattern fills",
         [](MandraSurface* s) { mandra_pat_blt(s, 0, 0, 20, 20, MANDRA_PAT_BLACKNESS); mandra_pat_blt(s, 10, 10, 50, 30, MANDRA_PAT_INVERT); },
         [&](FrameSurface& f) { f.pat_blt(Rect{0, 0, 20, 20}, PatRop::Blackness); f.pat_blt(Rect{10, 10, 50, 30}, PatRop::DstInvert); }},
        {"copy and mirrored stretch",
         [](MandraSurface* s) { mandra_bit_blt(s, 30, 20, 30, 25, 0, 0); mandra_stretch_blt(s, 63, 0, -32, 20, 0, 0, 16, 40); },
         [&](FrameSurface& f) { f.bit_blt(30, 20, 30, 25, f, 0, 0); f.stretch_blt(63, 0, -32, 20, f, 0, 0, 16, 40); }},
        {"clip rectangle and reset",
         [](MandraSurface* s) { mandra_clip_rect(s, 10, 10, 30, 30); mandra_set_brush(s, MANDRA_INDEX_COLOUR(9)); mandra_rectangle(s, 0, 0, 64, 48); mandra_reset_clip(s); mandra_set_pixel(s, 60, 45, MANDRA_INDEX_COLOUR(7)); },
         [&](FrameSurface& f) { f.clip_to_rect(Rect{10, 10, 30, 30}); f.select_brush(Brush::Solid(c9)); f.rectangle(0, 0, 64, 48); f.reset_clip(); f.raster().data()[45 * 64 + 60] = c7.entry; }},
        {"index images",
         [](MandraSurface* s) { mandra_put_index_image(s, 50, 40, kImage, 5, 3); mandra_stretch_index_image(s, 0, 0, 20, 12, kImage, 5, 3, 1, 0, 3, 2); },
         [&](FrameSurface& f) { f.raster().put_index_bits(50, 40, kImage, 5, 3, 8); f.raster().stretch_index_bits(0, 0, 20, 12, kImage, 5, 3, 8, 1, 0, 3, 2); }},
        {"white and black references",
         [](MandraSurface* s) { mandra_set_pixel(s, 1, 1, 0x00FFFFFFu); mandra_set_pixel(s, 6, 6, MANDRA_BLACK); mandra_set_pixel(s, -1, 6, MANDRA_INDEX_COLOUR(7)); },
         [&](FrameSurface& f) { f.raster().data()[64 + 1] = kEntryWhite; f.raster().data()[6 * 64 + 6] = 0; }},
    };
    for (const DrawCase& c : cases) {
        // Fresh surfaces for each case, so a pen, brush, clip or raster mode left over from one
        // case cannot affect the next.
        FrameSurface a(64, 48), b(64, 48);
        Scene(a);
        Scene(b);
        c.through_interface(reinterpret_cast<MandraSurface*>(&a));
        c.on_surface(b);
        EXPECT_EQ(std::memcmp(a.entries(), b.entries(), 64 * 48), 0) << c.name;
    }
}

TEST(PlugInDrawing, PixelsReadBackAsColourReferences) {
    FrameSurface f(8, 8);
    auto* s = reinterpret_cast<MandraSurface*>(&f);
    mandra_set_pixel(s, 1, 1, MANDRA_INDEX_COLOUR(42));
    mandra_set_pixel(s, 2, 2, MANDRA_INDEX_COLOUR(999));  // beyond the last index: the last
    mandra_set_pixel(s, 3, 3, 0x00FFFFFFu);
    EXPECT_EQ(mandra_get_pixel(s, 1, 1), MANDRA_INDEX_COLOUR(42));
    // 999 was reduced to the last of the 236 animated indices, 235.
    EXPECT_EQ(mandra_get_pixel(s, 2, 2), MANDRA_INDEX_COLOUR(235));
    EXPECT_EQ(mandra_get_pixel(s, 3, 3), 0x00FFFFFFu);
    EXPECT_EQ(mandra_get_pixel(s, 0, 0), MANDRA_BLACK);
    // A position outside the surface reads as black, the same answer as an untouched pixel.
    EXPECT_EQ(mandra_get_pixel(s, 100, 0), MANDRA_BLACK);
    EXPECT_EQ(mandra_nearest_index(s, 1, 1), f.read_index(1, 1));
    EXPECT_EQ(mandra_plugin_api_version(), MANDRA_PLUGIN_API_VERSION);
    // Null handles and empty figures draw nothing and do not fail.
    mandra_polygon(nullptr, nullptr, 3);
    mandra_polyline(s, nullptr, 4);
    mandra_put_index_image(s, 0, 0, nullptr, 4, 4);
    EXPECT_EQ(mandra_module_state(nullptr), nullptr);
}

// The mandra program's side: listing the plug-in folder and rendering a display that uses them.
int RunTool(const std::vector<std::string>& args, std::string* out) {
    int fds[2];
    // The pipe carries the child's standard output back, so the caller gets both the exit code and
    // the text.
    if (pipe(fds) != 0) return -1;
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Makes the pipe's write end the child's descriptor 1. Standard error is left alone and still
    // goes to the test's own.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before reading starts. While it is open the
    // read loop would never see the end of the output, even after the child has exited. It also
    // ends the loop at once if the spawn failed.
    close(fds[1]);
    // The output is drained before waitpid is called. A child with more output than the pipe can
    // hold would otherwise block on writing while the parent waits for it to exit.
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // A failed spawn is only acted on here, after both descriptors have been closed.
    if (rc != 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PlugInTest, PlugInsListShowsEachFileAndWhyItDoesNotBind) {
    const fs::path dir = fs::path(home_.dir()) / "listed";
    fs::create_directories(dir);
    for (const char* f : {"tp_full.so", "tp_no_initialize.so", "tp_bind_fault.so"}) {
        // Copied into a folder of their own, so the listing covers these three and the broken file
        // only.
        fs::copy_file(fs::path(MANDRA_TEST_PLUGIN_DIR) / f, dir / f);
    }
    std::ofstream(dir / "broken.so") << "not a library";
    UseFolder(dir.string());
    std::string out;
    // The command exits with 0 although three of the four files do not bind; the reasons stand in
    // the output. For the one that binds, its controls follow as "slot: name".
    ASSERT_EQ(RunTool({std::string(std::getenv("MANDRA_TEST_BIN")) + "/mandra", "plugins", "list"}, &out), 0);
    EXPECT_NE(out.find("tp_full.so\tbinds\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t\t31: Last\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tp_no_initialize.so\tdoes not bind: does not export \"DoInitialize\""), std::string::npos) << out;
    EXPECT_NE(out.find("tp_bind_fault.so\tdoes not bind: segmentation fault in DoPreInitializeControls"),
              std::string::npos) << out;
    EXPECT_NE(out.find("broken.so\tdoes not bind: cannot be loaded"), std::string::npos) << out;
}

TEST_F(PlugInTest, RenderPlaysADisplayFileHoldingTheExamples) {
    WriteSaverValue("PlugInDir", kRegString, nullptr, 0);  // the default folder, with the examples
    const fs::path file = fs::path(home_.dir()) / "shared.MDR";
    // Written in binary mode with explicit line ends. The second plug-in's section is called
    // PlugIn1, the same numbering the module lists use for a second instance.
    std::ofstream(file, std::ios::binary) << "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n[Star]\r\nUsed=1\r\n"
                                             "[PlugIn]\r\nUsed=1\r\nPluginPath=bubbles.so\r\n[PlugIn1]\r\nUsed=1\r\n"
                                             "PluginPath=kaleido.so\r\n";
    const fs::path png = fs::path(home_.dir()) / "shared.png";
    std::string out;
    ASSERT_EQ(RunTool({std::string(std::getenv("MANDRA_TEST_BIN")) + "/mandra", "render", "--file", file.string(),
                       "--size", "96x64", "--frames", "30", "--out", png.string(), "--stats"},
                      &out),
              0)
        << out;
    // 30 frames were asked for, so each plug-in must have drawn exactly once a frame. The
    // statistics use the section names.
    EXPECT_NE(out.find("module PlugIn: 30 draws"), std::string::npos) << out;
    EXPECT_NE(out.find("module PlugIn1: 30 draws"), std::string::npos) << out;
    EXPECT_GT(fs::file_size(png), 100u);
}

// Display files that hold plug-in modules.
class PlugInDisplayTest : public PlugInTest {
protected:
    // Puts the common header before the body and turns each line feed into carriage return and
    // line feed, so tests can write plain "\n". A body that already contains "\r\n" would end up
    // with a doubled carriage return.
    void Write(const std::string& name, const std::string& body) {
        MakeFolders(SavedDisplaysFolder());
        std::string text = "[Header]\nMagic=1107313153\nClearFirst=1\n" + body;
        std::string crlf;
        for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        std::ofstream(DisplayFilePath(name), std::ios::binary) << crlf;
    }
    // Loads into display_ and its own lists, not into the lists_ of the base fixture. The result
    // is 1 for a complete load and 0 for one that stopped.
    int32_t Load(const std::string& name) {
        DisplayIo io;
        io.ctx = &ctx_;
        io.display = &display_;
        io.env = env_;
        io.palette_pause = &pause_;
        return LoadDisplayFile(io, name.c_str());
    }
    Display display_;
    std::atomic<int32_t> pause_{0};
    // The display's modules are freed before the base class runs, because that clears the current
    // context.
    void TearDown() override {
        FreeAllModules(display_.lists);
        PlugInTest::TearDown();
    }
};

TEST_F(PlugInDisplayTest, StoredControlsAreReadAfterBinding) {
    // The keys "Last" and "Strength" are control names, and "Last" exists only once the plug-in
    // has defined its controls. Binding also puts controls back to their defaults, so values read
    // before it would be lost. The second number of each line is the value: 7 and 3.
    Write("Plugged", "[PlugIn]\nUsed=1\nPluginPath=tp_full.so\nLast=0 7 0 10 10\nStrength=0 3 -10 10 10\n");
    ASSERT_EQ(Load("Plugged"), 1);
    Module* m = display_.lists.head[kTypePlugIn];
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->plugin_path, "tp_full.so");
    EXPECT_EQ(m->controls[31].value, 7);
    EXPECT_EQ(m->controls[9].value, 3);
    EXPECT_EQ(m->lists, &display_.lists);
}

TEST_F(PlugInDisplayTest, ALoadStopsAtAModuleThatDoesNotBind) {
    for (const char* file : {"missing.so", "tp_no_initialize.so", ""}) {
        // The failing plug-in stands between two built-in modules, which shows both sides of the
        // stop: Bezier stays in the list, Random is never appended.
        Write("Broken", std::string("[Bezier]\nUsed=1\n[PlugIn]\nUsed=1\nPluginPath=") + file +
                            "\n[Random]\nUsed=1\n");
        EXPECT_EQ(Load("Broken"), 0) << file;
        EXPECT_NE(display_.lists.head[kTypeBezier], nullptr) << file;  // appended so far: kept
        EXPECT_NE(display_.lists.head[kTypePlugIn], nullptr) << file;
        EXPECT_EQ(display_.lists.head[kTypeRandom], nullptr) << file;  // never reached
        EXPECT_EQ(pause_.load(), 0) << file;
        // The next file has to start with empty lists, otherwise the leftover modules would
        // satisfy its checks.
        FreeAllModules(display_.lists);
    }
}

// The Random module plays copies of the display's modules, plug-ins among them: each copy holds
// the library as well, and every hold is given back once.
TEST_F(PlugInTest, RandomPlaysCopiesOfPlugInModules) {
    const std::string library = std::string(MANDRA_TEST_PLUGIN_DIR) + "/tp_full.so";
    {
        // The inner scope ends the run's objects before the library is looked up for the last
        // time, so a hold still kept by them would not be mistaken for a leak.
        VirtualRunClock clock{1000};
        EngineContext ctx{&clock};
        InstallBuiltinModules(ctx);
        SetCurrentContext(&ctx);
        FrameSurface surface(64, 48);
        RunEngine e;
        e.ctx = &ctx;
        e.surface = &surface;
        // Blanking is switched off so that it cannot interfere with the counted frames.
        e.adjust_options = [](GlobalOptions& o) { o.blank_timeout = kBlankNever; };
        e.source.name = "Shuffled";
        // Called when the run loads its display, so the environment is built here from the palette
        // the engine has at that moment. The return value tells the run whether the load
        // succeeded, which requires the plug-in to bind.
        e.source.load = [&](const char* name) {
            std::snprintf(e.display.name, sizeof e.display.name, "%s", name);
            const ModuleEnvironment env{64, 48, &surface, e.palette.get()};
            Module* m = AppendModule(ctx, env, e.display.lists, kTypePlugIn);
            std::strcpy(m->plugin_path, "tp_full.so");
            Module* r = AppendModule(ctx, env, e.display.lists, kTypeRandom);
            r->controls[kRandomSlotMode].value = kRandomActive;
            r->controls[kRandomSlotMaxAtOnce].value = 3;
            // The shortest duration allowed makes Random exchange its copies as often as possible,
            // and each exchange takes and returns a hold.
            r->controls[kRandomSlotDuration].value = r->controls[kRandomSlotDuration].limit_lo;
            return BindPlugIn(m) == 1;
        };
        VirtualRunSettings settings;
        settings.frames = 600;
        const VirtualRunResult result = RunVirtual(e, clock, settings);
        EXPECT_FALSE(result.faulted);
        EXPECT_EQ(result.frames, 600u);
        // Up to three copies drew at once.
        void* loaded = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(loaded, nullptr);
        // A single copy drawing once a frame could reach 600 at most, so a count above 700 needs
        // frames in which several copies drew.
        EXPECT_GT(*static_cast<int32_t*>(dlsym(loaded, "tp_draws")), 700);
        dlclose(loaded);
        // The context current until now is a local of this scope, so the fixture's is put back
        // before it goes away.
        SetCurrentContext(&ctx_);
    }
    void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // With the run's objects gone, a handle here would mean that a copy's hold was not returned.
    EXPECT_EQ(h, nullptr);
    if (h != nullptr) dlclose(h);
}

// Plug-ins that fault in their draw, played as the saver's run plays them (on virtual time).
struct FaultCase {
    const char* file;
    const char* what;
};
// GoogleTest finds this function by its name and the argument's namespace and uses it to print the
// parameter; without it the struct would appear as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.file; }

// PlugInTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PlugInFaultTest : public PlugInTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PlugInFaultTest, IsRecordedAndEndsTheRun) {
#ifdef MANDRA_UNDER_TSAN
    if (std::strcmp(GetParam().file, "tp_loop_draw.so") == 0) GTEST_SKIP() << "a bare spin is not interruptible under TSan";
#endif
    VirtualRunClock clock{1000};
    EngineContext ctx{&clock};
    InstallBuiltinModules(ctx);
    SetCurrentContext(&ctx);
    FrameSurface surface(64, 48);
    RunEngine e;
    e.ctx = &ctx;
    e.surface = &surface;
    e.adjust_options = [](GlobalOptions& o) { o.blank_timeout = kBlankNever; };
    e.source.name = "Faulty";
    const std::string file = GetParam().file;
    e.source.load = [&](const char* name) {
        std::snprintf(e.display.name, sizeof e.display.name, "%s", name);
        const ModuleEnvironment env{64, 48, &surface, e.palette.get()};
        // Bezier is appended ahead of the plug-in, so that there is a module whose drawing can be
        // looked for after the fault.
        AppendModule(ctx, env, e.display.lists, kTypeBezier);
        Module* m = AppendModule(ctx, env, e.display.lists, kTypePlugIn);
        std::strncpy(m->plugin_path, file.c_str(), sizeof m->plugin_path - 1);
        return BindPlugIn(m) == 1;
    };
    VirtualRunSettings settings;
    settings.frames = 5;
    const VirtualRunResult r = RunVirtual(e, clock, settings);
    // A faulted run goes straight to its end without freeing its modules; the test releases what
    // the other modules hold (the faulted plug-in is not called again).
    CloseModules(e);
    EXPECT_TRUE(r.faulted) << GetParam().what;
    // The fault comes in the very first frame, so of the five requested none is counted as
    // finished.
    EXPECT_EQ(r.frames, 0u);
    EXPECT_EQ(e.state.running.load(), 0);
    std::string exception;
    ASSERT_TRUE(ReadSaverString("Exception", &exception));
    // The record names the display and the module, joined by a dot.
    EXPECT_EQ(exception, "Faulty.PlugIn");
    // The other modules drew their share of the first frame before the plug-in's turn.
    bool drawn = false;
    // The surface starts out black, entry 0, so a single other pixel proves that something was
    // drawn; the search stops there.
    for (int y = 0; y < 48 && !drawn; ++y) {
        for (int x = 0; x < 64 && !drawn; ++x) drawn = surface.get_pixel(x, y) != 0;
    }
    EXPECT_TRUE(drawn);
}

INSTANTIATE_TEST_SUITE_P(Faults, PlugInFaultTest,
                         ::testing::Values(FaultCase{"tp_null_draw.so", "null pointer"},
                                           FaultCase{"tp_divide_draw.so", "division by zero"},
                                           FaultCase{"tp_throw_draw.so", "C++ exception"},
                                           FaultCase{"tp_abort_draw.so", "abort"},
                                           FaultCase{"tp_loop_draw.so", "never returns"},
                                           FaultCase{"tp_busy_draw.so", "never returns, drawing"}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             // Cuts "tp_" from the front and ".so" from the end: "tp_null_draw.so"
                             // has 15 characters, and 9 from position 3 give "null_draw". The dot
                             // has to go because test names may hold only letters, digits and
                             // underscores.
                             return n.substr(3, n.size() - 6);
                         });

}  // namespace
}  // namespace mandra
