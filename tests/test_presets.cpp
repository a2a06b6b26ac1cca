// The displays shipped in presets/: each loads as the program writes it and plays; a user's first
// run copies them in and plays the first-run display; an existing folder is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/play_list.h"
#include "modules/registry.h"
#include "palette/palette.h"
#include "run/run_loop.h"
#include "run/virtual_run.h"
#include "runloop_fixture.h"
#include "store/display_files.h"
#include "store/presets.h"
#include "store/saver_key.h"

namespace mandra {
namespace {

namespace fs = std::filesystem;
using test::PrivateHome;

std::string SourcePresets() { return MANDRA_PRESETS_SOURCE; }

// Names come without folder or extension, and the extension is matched in upper case only.
// Directory order is unspecified, so the list is sorted; the binary searches in the tests below
// depend on that.
std::vector<std::string> PresetNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(SourcePresets())) {
        if (e.path().extension() == ".MDR") names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadWhole(const std::string& path) {
    // Binary mode keeps the carriage returns, so Lines removes them itself and two files can be
    // compared byte for byte. A file that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits at line feeds and drops one carriage return before each. Blank lines are kept:
// "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char ch : text) {
        if (ch == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += ch;
        }
    }
    // Text after the last line feed still counts as a line, but a carriage return at its end
    // stays.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Compares the full name, case included, and returns null when no list holds it; the caller
// reports that as a missing module.
Module* FindModule(Display& d, const std::string& name) {
    for (int t = 0; t < kModuleTypeCount; ++t) {
        for (Module* m = d.lists.head[t]; m != nullptr; m = m->next) {
            if (name == m->name) return m;
        }
    }
    return nullptr;
}

// Every control line of the file's module sections reads into its control exactly: the reader
// drops nothing and clamps nothing.
void ExpectControlLinesRead(Display& d, const std::string& text) {
    // Stays null outside module sections, which is how the lines under Header, Palette and
    // Sequencer are passed over further down.
    Module* module = nullptr;
    bool in_module = false;
    for (const std::string& line : Lines(text)) {
        if (!line.empty() && line.front() == '[') {
            // Drops the brackets: "[Header]" has 8 characters, and the 6 from index 1 are the
            // name.
            const std::string section = line.substr(1, line.size() - 2);
            in_module = section != "Header" && section != "Palette" && section != "Sequencer";
            module = in_module ? FindModule(d, section) : nullptr;
            EXPECT_TRUE(!in_module || module != nullptr) << "no module " << section;
            continue;
        }
        if (module == nullptr) continue;
        const size_t eq = line.find('=');
        // A module section may hold only key=value lines. A blank one fails here too, and the
        // assertion returns from this helper alone, so the calling test goes on.
        ASSERT_NE(eq, std::string::npos) << line;
        const std::string key = line.substr(0, eq);
        // This key belongs to the section itself and has no control to be compared with.
        if (key == "Used") continue;
        const Control* control = nullptr;
        for (const Control& c : module->controls) {
            if (c.defined && key == c.name) control = &c;
        }
        ASSERT_NE(control, nullptr) << module->name << " has no control " << key;
        char want[96];
        // The fields are printed in the order the file has them and compared as text. A value of
        // 400 clamped to 320 would print as 320 and differ, and so would a number written with
        // leading zeros.
        std::snprintf(want, sizeof want, "%d %d %d %d %d", control->source, control->value, control->range_lo,
                      control->range_hi, control->sense);
        EXPECT_EQ(line.substr(eq + 1), want) << module->name << ": " << key;
    }
}

// Member order matters: ctx takes the address of clock, so clock is declared first, and home comes
// before everything else so that it is destroyed last.
class Presets : public ::testing::Test {
protected:
    PrivateHome home;
    VirtualRunClock clock{1000};
    EngineContext ctx{&clock};
    FrameSurface surface{96, 54};

    void SetUp() override {
        InstallBuiltinModules(ctx);
        SetCurrentContext(&ctx);
    }
    // The current context is a plain pointer to a member of this fixture, so it is cleared before
    // that member goes away.
    void TearDown() override { SetCurrentContext(nullptr); }

    // The result points at d and at the fixture's members, so d has to outlive it. Stored sources
    // matter because the control lines are compared with the file, source number included.
    DisplayIo Io(Display& d) {
        DisplayIo io;
        io.ctx = &ctx;
        io.display = &d;
        io.env = ModuleEnvironment{surface.width(), surface.height(), &surface, nullptr};
        io.in_dialog = true;  // sources as stored, not their silent fallback
        return io;
    }
    // Plays the named saved display for some frames, as `mandra render --display` does.
    VirtualRunResult Play(const std::string& name, uint32_t frames) {
        RunEngine e;
        e.ctx = &ctx;
        e.surface = &surface;
        e.source.name = name;
        // Each call builds its DisplayIo anew, so it takes the palette the engine holds at that
        // moment, not the one from when the lambda was made. Capturing e by reference works
        // because e lives until RunVirtual has returned.
        e.source.load = [&e](const char* n) {
            DisplayIo io;
            io.ctx = e.ctx;
            io.display = &e.display;
            io.env = ModuleEnvironment{e.surface->width(), e.surface->height(), e.surface, e.palette.get()};
            io.palette_pause = &e.state.palette_pause;
            return LoadDisplayFile(io, n) != 0;
        };
        // Without a blanking timeout, the result of the run depends on the display and not on how
        // much time passes on the clock.
        e.adjust_options = [](GlobalOptions& o) { o.blank_timeout = kBlankNever; };
        VirtualRunSettings settings;
        settings.frames = frames;
        return RunVirtual(e, clock, settings);
    }
};

TEST_F(Presets, EveryPresetLoadsInTheFormTheProgramWritesAndPlays) {
    const std::vector<std::string> names = PresetNames();
    ASSERT_GE(names.size(), 12u);
    CreateSaverKey();
    // The count must match the folder, so a preset whose name or file the copy refuses fails here,
    // before any is loaded.
    ASSERT_EQ(CopyPresetDisplays(SourcePresets()), static_cast<int32_t>(names.size()));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string kept = name;
        SanitizeDisplayName(kept);
        EXPECT_EQ(kept, name) << "a save would rename it";
        Display d;
        // The palette controls of a new Display are reset before it is loaded into or saved, as
        // elsewhere in these tests, so that keys the file leaves out have defaults.
        ResetPaletteControls(d.palette);
        DisplayIo io = Io(d);
        ASSERT_EQ(LoadDisplayFile(io, name.c_str()), 1);
        bool any = false;
        for (int t = 0; t < kModuleTypeCount; ++t) any = any || d.lists.active[t] != 0;
        EXPECT_TRUE(any);
        const std::string shipped = ReadWhole(SourcePresets() + "/" + name + ".MDR");
        ExpectControlLinesRead(d, shipped);
        // Written back, it says nothing the shipped file does not (lines at their defaults drop out).
        const std::vector<std::string> file_lines = Lines(shipped);
        // The search ignores sections and order: a written line counts as found wherever it stands
        // in the shipped file.
        for (const std::string& line : Lines(DisplayFileText(io))) {
            EXPECT_NE(std::find(file_lines.begin(), file_lines.end(), line), file_lines.end()) << line;
        }
        // A play list names presets that are themselves played (not lists of their own).
        if (d.play_list != nullptr) {
            for (const PlayListEntry& entry : d.play_list->entries) {
                EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string(entry.name))) << entry.name;
                EXPECT_EQ(DisplaySectionUsed(entry.name, "Sequencer"), 0) << entry.name;
                EXPECT_EQ(DisplaySectionUsed(entry.name, "Random"), 0) << entry.name;
            }
        }
        // Modules and play list are released by separate calls, and freeing the lists alone would
        // leave the play list behind. Play then loads the preset again into an engine of its own.
        FreeAllModules(d.lists);
        ReleasePlayList(d);
        const VirtualRunResult played = Play(name, 40);
        EXPECT_EQ(played.frames, 40u);
        EXPECT_EQ(played.outcome, FrameOutcome::Continue);
        std::string exception;
        // A full frame count doesn't rule out a recorded exception, so the stored string must be
        // absent too; if there is one, its text is printed.
        EXPECT_FALSE(ReadSaverString("Exception", &exception)) << exception;
    }
}

TEST_F(Presets, FirstRunCopiesThePresetsAndPlaysTheFirstRunDisplay) {
    // As the host starts a user's first run: the key did not exist, and is created.
    ASSERT_FALSE(SaverKeyExists());
    CreateSaverKey();
    RunEngine e;
    e.ctx = &ctx;
    e.surface = &surface;
    // The key exists by now, so the engine has to be told that it did not before; this is what
    // marks the run as the first.
    e.saver_key_existed = false;
    e.presets_folder = [] { return SourcePresets(); };
    BeginRun(e);
    const std::vector<std::string> names = PresetNames();
    for (const std::string& name : names) EXPECT_TRUE(DisplayFileExists(name)) << name;
    EXPECT_TRUE(DisplayFileExists("[D] Bezier"));
    EXPECT_TRUE(DisplayFileExists(kSoundSettingsDisplayName));
    // The 18 are the displays a first run adds besides the presets, the two checked above among
    // them. A new preset changes both sides of the comparison; another built-in display would need
    // a new number here.
    EXPECT_EQ(CountDisplayFiles(), static_cast<int32_t>(names.size()) + 18);
    std::string active;
    ASSERT_TRUE(ReadSaverString("Active", &active));
    EXPECT_EQ(active, kFirstRunDisplayName);
    // A play list: the run turned it into a Random module in play-list mode, which has loaded
    // one of its presets.
    ASSERT_NE(e.display.lists.head[kTypeRandom], nullptr);
    EXPECT_EQ(e.display.lists.head[kTypeRandom]->controls[0].value, 3);
    // The engine's display now bears the name of the preset being played, while the stored Active
    // entry still names the play list.
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string(e.display.name))) << e.display.name;
    CloseModules(e);
    EndRun(e);
}

TEST_F(Presets, AFolderThatHoldsDisplaysIsNeverChanged) {
    CreateSaverKey();
    Display d;
    ResetPaletteControls(d.palette);
    DisplayIo io = Io(d);
    // This one saved display is what makes the folder count as existing.
    ASSERT_EQ(CreateSingleModuleDisplay(io, kTypeRay, "Mine"), 1);
    FreeAllModules(d.lists);
    const std::string before = ReadWhole(DisplayFilePath("Mine"));
    RunEngine e;
    e.ctx = &ctx;
    e.surface = &surface;
    // The presets are on offer here as in the first run, so an unchanged folder can't be put down
    // to a missing source.
    e.presets_folder = [] { return SourcePresets(); };
    BeginRun(e);
    // A count of 1 also rules out the built-in displays that a first run adds.
    EXPECT_EQ(CountDisplayFiles(), 1);
    EXPECT_EQ(ReadWhole(DisplayFilePath("Mine")), before);
    std::string active;
    ASSERT_TRUE(ReadSaverString("Active", &active));
    EXPECT_EQ(active, "Mine");
    CloseModules(e);
    EndRun(e);
}

TEST_F(Presets, PresetsAreFoundBesideTheProgramAndOnlyDisplayFilesAreCopied) {
    const fs::path root = fs::path(home.dir()) / "prefix";
    fs::create_directories(root / "bin");
    // The bin folder exists but share/mandra/presets does not yet, and the answer for that is an
    // empty string.
    EXPECT_EQ(PresetsFolderBeside((root / "bin").string()), "");
    const fs::path shipped = root / "share" / "mandra" / "presets";
    fs::create_directories(shipped);
    // Both sides are normalized, so a result spelled through "bin/.." still equals the direct
    // path.
    EXPECT_EQ(fs::path(PresetsFolderBeside((root / "bin").string())).lexically_normal(), shipped.lexically_normal());
    fs::copy_file(SourcePresets() + "/" + PresetNames().front() + ".MDR", shipped / "One.MDR");
    // Each temporary stream closes at the end of its statement, so the files are complete on disk
    // before the copy reads the folder.
    std::ofstream(shipped / "notes.txt") << "not a display";
    std::ofstream(shipped / "Bad:Name.MDR") << "[Header]\r\n";
    // A folder with the display extension: matching on the extension alone would take it for a
    // file.
    fs::create_directories(shipped / "Folder.MDR");
    // Of the four entries only One.MDR counts. The others fail by extension, by the colon in the
    // name and by being a folder.
    EXPECT_EQ(CopyPresetDisplays(shipped.string()), 1);
    EXPECT_TRUE(DisplayFileExists("One"));
    EXPECT_EQ(CountDisplayFiles(), 1);
}

}  // namespace
}  // namespace mandra
