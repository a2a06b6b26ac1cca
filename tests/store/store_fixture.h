// A private MANDRA_HOME per test, an engine with test module types and a display to load into.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/context.h"
#include "core/module.h"
#include "core/play_list.h"
#include "store/display_files.h"
#include "store/saver_key.h"

namespace mandra::test {

// The Bezier controls exactly as the module type defines them.
inline int32_t DefineBezierControls(Module* m) {
    // Slots 1, 7 and 16 to 29 have no row, so code walking the controls must skip undefined ones,
    // as BezierControl does.
    struct Row { int slot, store; const char* name; int lo, hi, value, animatable; };
    static const Row kRows[] = {
        {0, 0, "Beziers", 1, 20, 1, 0},        {2, 2, "Trail Length", 1, 100, 100, 0},
        {3, 3, "Width", 1, 200, 12, 1},        {4, 4, "Speed", 1, 320, 4, 1},
        {5, -1, "X Center", 0, 100, 50, 1},    {6, -1, "Y Center", 0, 100, 50, 1},
        {8, 5, "Duration", 1, 1000, 30, 0},    {9, 9, "Strength", -10, 10, 1, 0},
        {10, 6, "X Tiling", 1, 20, 1, 1},      {11, 7, "Y Tiling", 1, 20, 1, 1},
        {12, 8, "Tile Type", 0, 5, 0, 0},      {13, -1, "Clip Tiles", 0, 1, 0, 0},
        {14, 1, "Symmetry", 1, 32, 10, 1},     {15, -1, "Sweep", 1, 360, 360, 1},
        {30, -1, "Draw Start", 0, 100, 0, 0},  {31, -1, "Draw Stop", 0, 100, 100, 0},
    };
    for (const Row& r : kRows) {
        // The limits go in twice, the second pair as the starting range. Speed thus begins with
        // limits 1..320, range 1..320, value 4 and sense 10, which a load keeps where the file
        // gives no usable number.
        DefineControl(*m, r.slot, r.store, r.name, r.lo, r.hi, r.lo, r.hi, r.value, kSourceSet, 10, r.animatable);
    }
    return 0;
}

inline int32_t DefineRandomControls(Module* m) {
    struct Row { int slot, store; const char* name; int lo, hi, value; };
    static const Row kRows[] = {
        {0, 0, "Actv/Svd/Snd", 0, 2, 2},   {1, 1, "Maximum at once", 1, 22, 1}, {3, 3, "Random Controls", 0, 1, 0},
        {4, 4, "Clear Screen", 0, 1, 1},   {5, -1, "Random Order", 0, 1, 1},    {8, 2, "Duration", 1, 1000, 16},
        {9, 9, "Strength", -10, 10, 1},
    };
    for (const Row& r : kRows) DefineControl(*m, r.slot, r.store, r.name, r.lo, r.hi, r.lo, r.hi, r.value, kSourceSet, 10, 0);
    return 0;
}

inline int32_t NoOp(Module*) { return 0; }
// Only the first entry does work: a module gets its control table to load into and save from, and
// the other steps just report 0.
inline const ModuleOps kTestBezierOps = {DefineBezierControls, NoOp, NoOp, NoOp, NoOp, nullptr};
inline const ModuleOps kTestRandomOps = {DefineRandomControls, NoOp, NoOp, NoOp, NoOp, nullptr};

// SetUp points the environment at a fresh folder before it wires up the engine members, and
// TearDown frees what the display holds before it removes that folder. A derived fixture must call
// both: this SetUp before its own, this TearDown after its own.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A memory file system where there is one: the store syncs every write to disk.
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/mandra-store-test-XXXXXX";
        // mkdtemp fills in the X's in the string's own buffer, so home_ is copied from pattern
        // after the call. A failure leaves SetUp before MANDRA_HOME is changed.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        setenv("MANDRA_HOME", home_.c_str(), 1);
        // The process id keeps test programs running side by side apart; tests within one process
        // share the name.
        setenv("MANDRA_SHM", (std::string("/mandra-store-test-") + std::to_string(getpid())).c_str(), 1);
        ctx_.module_ops[kTypeBezier] = &kTestBezierOps;
        ctx_.module_ops[kTypeRandom] = &kTestRandomOps;
        ctx_.frame->sound_arriving.store(1);
        ctx_.frame->sound_enabled_modules.store(1);
        ctx_.frame->sound_enabled_palette.store(1);
        ResetPaletteControls(display_.palette);
        // io_ holds pointers to the members, so a test can change display_ directly and the next
        // store call sees it.
        io_.ctx = &ctx_;
        io_.display = &display_;
        io_.palette_pause = &pause_;
    }
    void TearDown() override {
        FreeAllModules(display_.lists);
        ReleasePlayList(display_);
        std::error_code ec;
        // Restores the owner's rights on the folder itself, without which its entries could not be
        // removed. The error_code forms keep a failure from throwing.
        std::filesystem::permissions(home_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(home_, ec);
    }

    std::string Folder() const { return SavedDisplaysFolder(); }
    void WriteFile(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A display file in the saved-displays folder from lines joined with CRLF.
    void WriteDisplay(const std::string& name, const std::string& text) { WriteFile(Folder() + "/" + name + ".MDR", text); }
    Module* First(int type) { return display_.lists.head[type]; }
    Control& BezierControl(const char* name) {
        for (Control& c : First(kTypeBezier)->controls) {
            if (c.defined && std::string(c.name) == name) return c;
        }
        // A reference must be returned even for an unknown name, so the test is marked failed and
        // control 0 is handed back. A Bezier has to be loaded already, since First is null for an
        // empty list.
        ADD_FAILURE() << "no control " << name;
        return First(kTypeBezier)->controls[0];
    }
    int Count(int type) {
        int n = 0;
        for (Module* m = display_.lists.head[type]; m; m = m->next) ++n;
        return n;
    }

    std::string home_;
    EngineContext ctx_;
    Display display_;
    std::atomic<int32_t> pause_{0};
    DisplayIo io_;
};

}  // namespace mandra::test
