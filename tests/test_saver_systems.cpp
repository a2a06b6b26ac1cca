// The saver's registration with the desktop's screen-saver systems: the edits of ~/.xscreensaver,
// the desktop entry of the MATE/XFCE/Cinnamon savers, which systems a desktop shows, and the
// registration and its undoing in a private home.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "setup/saver_systems/saver_systems.h"

namespace mandra {
namespace {

namespace fs = std::filesystem;

// Feeds literal settings texts to the edit functions and reads the results back with
// XScreenSaverPrograms, Resource and HasLine, so most checks state the meaning and not the exact
// bytes. The text tests touch no disk: what AddToXScreenSaver returns goes back into it, or into
// RemoveFromXScreenSaver, to prove that registering twice changes nothing and that removal
// restores the former state. Detection is tested on probes filled in by hand. The fixture tests
// then run registration and undoing on real files in a fresh temporary folder, with the
// environment pointed there before the places are asked for.
constexpr char kSaver[] = "/home/u/.local/bin/mandra";

// In these lists a backslash at the end of a line continues the resource, and the two characters
// backslash and n end an entry. There are three entries, 0 to 2, so a saver appended to them gets
// index 3.
const char kAppDefaults[] =
    "! XScreenSaver defaults\n"
    "*mode:\t\t\trandom\n"
    "*programs:\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "\t\t\t\tattraction --root\t\t\t    \\n\n";

// A file as the daemon's settings tool writes it.
const char kUserFile[] =
    "# XScreenSaver Preferences File\n"
    "# Written by xscreensaver-settings for u\n"
    "\n"
    "timeout:\t0:10:00\n"
    "lock:\t\tFalse\n"
    "mode:\t\tone\n"
    "selected:\t1\n"
    "\n"
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "  GL:\t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "-\t\t\t\txjack --root\t\t\t\t    \\n\n"
    "\n"
    "pointerHysteresis:\t10\n";

// The value of a single-line resource, "" when absent.
std::string Resource(const std::string& text, const std::string& name) {
    // The loop goes on after a match, so the last line of that name wins. Just the blanks before
    // the value are cut: "selected:\t1" gives "1", while a carriage return at the end would stay
    // and fail a comparison.
    std::istringstream in(text);
    std::string value;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
        }
    }
    return value;
}

// Looks for the bare path followed by " -root", so an entry that is disabled or has a title in
// front counts too. A quoted path has a quote mark before the blank and is not counted.
int CountOurs(const std::vector<std::string>& programs, const std::string& saver) {
    int n = 0;
    for (const std::string& p : programs) n += p.find(saver + " -root") != std::string::npos ? 1 : 0;
    return n;
}

// The newline put before the text lets its first line match. A last line without a newline does
// not match, so the case "lock: False \\" also demands that the edit ends that line before it adds
// its own.
bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// One input for AddToXScreenSaver and what must come out. A new saver goes to the end of the list,
// so index is programs - 1, except where the saver was listed already.
struct AddCase {
    const char* name;
    const char* existing;  // nullptr: no file
    const char* app_defaults;
    int index;             // the saver's entry afterwards
    size_t programs;       // entries afterwards
    std::vector<const char*> kept_lines;
};

TEST(XScreenSaverFile, AddingSelectsTheSaverOnceAndKeepsTheRest) {
    // The user's file has a programs list, so this second one has to win: maze and the junk are
    // entries 0 and 1, and the saver becomes 2 of 3. The closing backslash has no line after it,
    // so the parser must stop at the end of the text.
    const std::string damaged_tail = std::string(kUserFile) + "programs: maze --root \\n\\\n   junk without end \\";
    // Here a carriage return stands between the continuing backslash and the newline. A parser
    // that wants the two side by side would end the list after maze and give two entries instead
    // of three.
    const std::string crlf = "timeout: 0:05:00\r\nprograms: maze --root \\n\\\r\n  xjack --root \\n\r\nlock: True\r\n";
    // The saver is entry 1, disabled by the leading "-". It has to be enabled where it stands:
    // still three entries and index 1, not a fourth one at the end.
    const std::string present = std::string("mode: random\nprograms: \\\n  maze --root \\n\\\n- \"Mandra\"  ") + kSaver +
                                " -root \\n\\\n  xjack --root \\n\n";
    // A programs list in the user's file replaces the daemon's defaults, so where the file has
    // none the defaults are copied in first: three and the saver make four. Where it has one, the
    // defaults are not merged: the three entries of kUserFile give index 3 as well, not 6.
    const AddCase cases[] = {
        {"no file: the daemon's defaults and the saver", nullptr, kAppDefaults, 3, 4, {}},
        {"no file, no defaults", nullptr, "", 0, 1, {}},
        {"the user's file", kUserFile, kAppDefaults, 3, 4,
         {"# Written by xscreensaver-settings for u", "timeout:\t0:10:00", "lock:\t\tFalse", "pointerHysteresis:\t10"}},
        {"already listed, disabled", present.c_str(), "", 1, 3, {}},
        {"no programs list: the defaults stay", "timeout: 0:01:00\n", kAppDefaults, 3, 4, {"timeout: 0:01:00"}},
        {"a later list overrides, one runs to the end", damaged_tail.c_str(), "", 2, 3,
         {"timeout:\t0:10:00", "pointerHysteresis:\t10"}},
        {"CRLF lines", crlf.c_str(), "", 2, 3, {"timeout: 0:05:00\r", "lock: True\r"}},
        {"a last line that runs on", "lock: False \\", "", 0, 1, {"lock: False \\"}},
        {"lines that are no resources", "garbage here\n\x01\x02 weird\nprograms: maze --root \\n\n", "", 1, 2,
         {"garbage here", "\x01\x02 weird"}},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string existing = c.existing != nullptr ? c.existing : "";
        // A null pointer means that there is no file, which is not the same as an empty text. In
        // that case the result must start with kOwnXScreenSaverHeader, as checked below.
        const XScreenSaverEdit edit = AddToXScreenSaver(c.existing != nullptr ? &existing : nullptr, c.app_defaults, kSaver);
        ASSERT_TRUE(edit.ok) << edit.error;
        const std::vector<std::string> programs = XScreenSaverPrograms(edit.text);
        EXPECT_EQ(edit.index, c.index);
        // Asserted, because the next checks index the list with c.index and would read past the
        // end of a shorter one.
        ASSERT_EQ(programs.size(), c.programs) << edit.text;
        EXPECT_EQ(CountOurs(programs, kSaver), 1) << edit.text;
        EXPECT_NE(programs[static_cast<size_t>(c.index)].find(kSaver), std::string::npos);
        EXPECT_NE(programs[static_cast<size_t>(c.index)][0], '-') << "the selected entry is enabled";
        EXPECT_EQ(Resource(edit.text, "mode"), "one");
        EXPECT_EQ(Resource(edit.text, "selected"), std::to_string(c.index));
        for (const char* line : c.kept_lines) EXPECT_TRUE(HasLine(edit.text, line)) << line << "\n" << edit.text;
        if (c.existing == nullptr) {
            EXPECT_EQ(edit.text.rfind(kOwnXScreenSaverHeader, 0), 0u);
        }

        // Registering again changes nothing.
        const XScreenSaverEdit again = AddToXScreenSaver(&edit.text, c.app_defaults, kSaver);
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.text, edit.text);
    }
}

TEST(XScreenSaverFile, EntriesOfTheUserKeepTheirText) {
    const std::string text = kUserFile;
    const XScreenSaverEdit edit = AddToXScreenSaver(&text, "", kSaver);
    ASSERT_TRUE(edit.ok);
    const std::vector<std::string> before = XScreenSaverPrograms(text), after = XScreenSaverPrograms(edit.text);
    // Asserted before the loop, which reads after at each index of before. The new entry comes
    // last, so the indexes of the user's entries do not move.
    ASSERT_EQ(after.size(), before.size() + 1);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]);
    EXPECT_EQ(before[2].substr(0, 1), "-") << "a disabled entry of the user stays disabled";
}

TEST(XScreenSaverFile, FilesThatAreNoSettingsAreLeftAlone) {
    // The length is needed: built from the bare literal, the string would end at the NUL and be
    // the valid text "programs: maze".
    const std::string binary("programs: maze\0\x7f\x45LF", 18);
    // 5u << 20 makes 5242880 characters, all of them printable, so odd bytes cannot be the cause
    // of this refusal.
    const std::string huge(5u << 20, 'x');
    for (const std::string* text : {&binary, &huge}) {
        const XScreenSaverEdit add = AddToXScreenSaver(text, "", kSaver);
        EXPECT_FALSE(add.ok);
        EXPECT_FALSE(add.error.empty());
        EXPECT_FALSE(RemoveFromXScreenSaver(*text, kSaver).ok);
    }
    const std::string text = kUserFile;
    // The text is a good one here, so the path decides: it is not absolute, has a double quote
    // that would clash with the quoting, or has a newline that would cut the list.
    for (const char* path : {"mandra", "/bin/man\"dra", "/bin/man\ndra"}) {
        EXPECT_FALSE(AddToXScreenSaver(&text, "", path).ok) << path;
    }
}

TEST(XScreenSaverFile, APathWithBlanksIsQuoted) {
    EXPECT_EQ(XScreenSaverCommand("/opt/my saver/mandra"), "\"/opt/my saver/mandra\" -root");
    const std::string text = kUserFile;
    const XScreenSaverEdit edit = AddToXScreenSaver(&text, "", "/opt/my saver/mandra");
    ASSERT_TRUE(edit.ok);
    const XScreenSaverEdit again = AddToXScreenSaver(&edit.text, "", "/opt/my saver/mandra");
    // Three entries of the user and one saver make four. The total is compared because CountOurs
    // does not see a quoted path; a search that missed the quoted form would add a fifth entry.
    EXPECT_EQ(XScreenSaverPrograms(again.text).size(), 4u) << "found again, not added twice";
}

struct RemoveCase {
    const char* name;
    std::string text;
    size_t programs;
    const char* mode;
    const char* selected;
};

TEST(XScreenSaverFile, RemovingMovesTheSelection) {
    const std::string s = kSaver;
    // No text here records an earlier selection, so the new one follows from the indexes. With
    // maze 0, the saver 1 and xjack 2, a selected 2 becomes 1 once the saver is gone, and a
    // selected 0 stays. If the saver itself was selected, selected becomes -1 and mode one turns
    // into random, or blank when no entry is left.
    const RemoveCase cases[] = {
        {"ours selected", "mode: one\nselected: 1\nprograms: maze -root \\n\\\n \"Mandra\" " + s + " -root \\n\\\n xjack -root \\n\n",
         2, "random", "-1"},
        {"a later one selected", "mode: one\nselected: 2\nprograms: maze -root \\n\\\n " + s + " -root \\n\\\n xjack -root \\n\n",
         2, "one", "1"},
        {"an earlier one selected", "mode: one\nselected: 0\nprograms: maze -root \\n\\\n " + s + " -root \\n\n", 1, "one", "0"},
        {"nothing else left", "mode: one\nselected: 0\nprograms: " + s + " -root \\n\n", 0, "blank", "-1"},
        {"random mode stays", "mode: random\nselected: 0\nprograms: " + s + " -root \\n\\\n maze -root \\n\n", 1, "random", "-1"},
    };
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const XScreenSaverEdit edit = RemoveFromXScreenSaver(c.text, kSaver);
        ASSERT_TRUE(edit.ok);
        // None of these texts begins with setup's header, so the file stays even when its list is
        // empty.
        EXPECT_FALSE(edit.remove_file);
        EXPECT_EQ(XScreenSaverPrograms(edit.text).size(), c.programs) << edit.text;
        EXPECT_EQ(CountOurs(XScreenSaverPrograms(edit.text), kSaver), 0);
        EXPECT_EQ(Resource(edit.text, "mode"), c.mode);
        EXPECT_EQ(Resource(edit.text, "selected"), c.selected);
    }
    const std::string other = kUserFile;
    EXPECT_EQ(RemoveFromXScreenSaver(other, kSaver).text, other) << "a file without the saver is not touched";
    EXPECT_EQ(RemoveFromXScreenSaver(other, "/usr/libexec/xscreensaver/maze").text, other)
        << "only entries of the very program count";
}

TEST(XScreenSaverFile, AFileWeCreatedGoesWithTheSaver) {
    // Without a file the text gets setup's header, and removal then asks for the file to be
    // deleted although three entries are left: they were copied from the defaults and are not the
    // user's.
    const XScreenSaverEdit added = AddToXScreenSaver(nullptr, kAppDefaults, kSaver);
    const XScreenSaverEdit removed = RemoveFromXScreenSaver(added.text, kSaver);
    EXPECT_TRUE(removed.remove_file);
    const std::string user = kUserFile;
    const XScreenSaverEdit round = RemoveFromXScreenSaver(AddToXScreenSaver(&user, "", kSaver).text, kSaver);
    EXPECT_FALSE(round.remove_file);
    EXPECT_EQ(XScreenSaverPrograms(round.text), XScreenSaverPrograms(user));
    EXPECT_TRUE(HasLine(round.text, "timeout:\t0:10:00"));
}

// The uninstaller gives back the selection setup replaced, unless the user chose anew since.
TEST(XScreenSaverFile, RemovingGivesTheFormerSelectionBack) {
    const std::string user = kUserFile;  // mode one, selected 1
    // Removal gets just the text and the path, so the selection that setup replaced has to travel
    // in the text itself. The search for "mandra-setup" checks that no such record stays behind.
    const std::string added = AddToXScreenSaver(&user, "", kSaver).text;
    const std::string removed = RemoveFromXScreenSaver(added, kSaver).text;
    EXPECT_EQ(Resource(removed, "mode"), "one");
    EXPECT_EQ(Resource(removed, "selected"), "1");
    EXPECT_EQ(removed.find("mandra-setup"), std::string::npos) << removed;
    EXPECT_EQ(XScreenSaverPrograms(removed), XScreenSaverPrograms(user));

    // Setup added mode and selected to a file without them: they go again.
    const std::string bare = "timeout: 0:01:00\nprograms: maze --root \\n\n";
    const std::string bare_back = RemoveFromXScreenSaver(AddToXScreenSaver(&bare, "", kSaver).text, kSaver).text;
    EXPECT_EQ(bare_back.find("mode:"), std::string::npos) << bare_back;
    EXPECT_EQ(bare_back.find("selected:"), std::string::npos) << bare_back;
    EXPECT_TRUE(HasLine(bare_back, "timeout: 0:01:00"));

    // The user selected another program meanwhile: that choice stays.
    std::string rechosen = added;
    // The saver is entry 3, and the searched text is 11 characters long: nine up to the colon, the
    // tab and the digit. Entry 2, xjack, stands before the saver and keeps its index when the
    // saver goes. A result of 1 would mean that the recorded selection had overruled the user's
    // choice.
    const size_t at = rechosen.find("selected:\t3");
    ASSERT_NE(at, std::string::npos) << added;
    rechosen.replace(at, 11, "selected:\t2");
    const std::string kept = RemoveFromXScreenSaver(rechosen, kSaver).text;
    EXPECT_EQ(Resource(kept, "selected"), "2");
    EXPECT_EQ(Resource(kept, "mode"), "one");

    // Registering twice keeps the first selection to give back.
    const std::string twice = AddToXScreenSaver(&added, "", kSaver).text;
    // By now the selection in the file is the saver's 3. If the second run recorded that, the
    // user's 1 would be lost.
    EXPECT_EQ(twice, added);
}

// The probe holds, in this order, whether the daemon answers, the names of running programs and
// the desktop's name. The systems are compared as a vector, so their order counts: XScreenSaver
// comes before Gnome.
struct DetectCase {
    const char* name;
    SaverSystemProbe probe;
    std::vector<SaverSystem> systems;
};

TEST(SaverSystems, WhatADesktopShows) {
    // A program or the desktop's name is enough by itself. The name is a colon-separated list
    // whose parts must match whole: "ubuntu:GNOME" contains GNOME, "GNOME-Flashback-ish" does not.
    const DetectCase cases[] = {
        {"nothing", {}, {}},
        {"the daemon answers", {true, {}, ""}, {SaverSystem::XScreenSaver}},
        {"the daemon runs", {false, {"xscreensaver", "bash"}, ""}, {SaverSystem::XScreenSaver}},
        {"MATE", {false, {"mate-screensaver", "mate-panel"}, "MATE"}, {SaverSystem::Mate}},
        {"XFCE", {false, {"xfce4-screensaver"}, "XFCE"}, {SaverSystem::Xfce}},
        {"Cinnamon (a script)", {false, {"python3", "cinnamon-screensaver-main.py"}, "X-Cinnamon"}, {SaverSystem::Cinnamon}},
        {"GNOME", {false, {"gnome-shell"}, "ubuntu:GNOME"}, {SaverSystem::Gnome}},
        {"KDE by name only", {false, {}, "KDE"}, {SaverSystem::Kde}},
        {"XScreenSaver on GNOME", {true, {}, "GNOME"}, {SaverSystem::XScreenSaver, SaverSystem::Gnome}},
        {"a desktop named like GNOME is not GNOME", {false, {}, "GNOME-Flashback-ish"}, {}},
    };
    for (const DetectCase& c : cases) {
        EXPECT_EQ(DetectSaverSystems(c.probe), c.systems) << c.name;
    }
    // GNOME and KDE are detected although they run no saver programs; registration can then name
    // them in its report instead of saying that nothing was found.
    EXPECT_FALSE(RunsSaverPrograms(SaverSystem::Gnome));
    EXPECT_FALSE(RunsSaverPrograms(SaverSystem::Kde));
    EXPECT_TRUE(RunsSaverPrograms(SaverSystem::Mate));
}

// Copies the arguments because posix_spawnp wants pointers to writable characters, closed by a
// null pointer. args must hold at least the program's name, which is looked up on PATH. The result
// is the exit status, or -1 if the program could not be started or a signal ended it.
int RunTool(const std::vector<std::string>& args) {
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives "", the same as an empty one, so whether a file exists has to
// be checked apart.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SaverRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mandra-saver-systems-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        // Has to be set before CurrentSaverSystemPlaces, whose paths lie below this folder;
        // otherwise the tests could edit files outside the private home.
        setenv("MANDRA_HOME", home_.c_str(), 1);
        setenv("MANDRA_SHM", ("/mandra-saver-systems-" + std::to_string(getpid())).c_str(), 1);
        places_ = CurrentSaverSystemPlaces();
        // The list must have a known length for the counts below, so the defaults are the three
        // entries above and not those of the machine. The unnamed stream closes at the end of its
        // statement, so the file is complete before a test reads it.
        places_.app_defaults_file = home_ + "/app-defaults";
        std::ofstream(places_.app_defaults_file) << kAppDefaults;
    }
    void TearDown() override { fs::remove_all(home_); }

    std::string home_;
    SaverSystemPlaces places_;
};

TEST_F(SaverRegistrationTest, PlacesLieBelowTheHome) {
    const SaverSystemPlaces p = CurrentSaverSystemPlaces();
    EXPECT_EQ(p.xscreensaver_file, home_ + "/.xscreensaver");
    EXPECT_EQ(p.screensavers_folder, home_ + "/.local/share/applications/screensavers");
}

TEST_F(SaverRegistrationTest, EachRunningSystemGetsTheSaverAndLosesItAgain) {
    SaverSystemProbe probe;
    probe.xscreensaver_answers = true;
    probe.programs = {"mate-screensaver", "xfce4-screensaver"};
    const SaverRegistration r = RegisterWithSaverSystems(probe, places_, kSaver);
    EXPECT_TRUE(r.registered);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_NE(r.lines[0].find("XScreenSaver"), std::string::npos);
    EXPECT_NE(r.lines[1].find("MATE"), std::string::npos);

    const std::string xss = ReadText(places_.xscreensaver_file);
    EXPECT_EQ(XScreenSaverPrograms(xss).size(), 4u);
    EXPECT_EQ(Resource(xss, "selected"), "3");
    const std::string entry_path = places_.screensavers_folder + "/" + kSaverEntryFile;
    const std::string entry = ReadText(entry_path);
    EXPECT_NE(entry.find(std::string("Exec=") + kSaver + " -root\n"), std::string::npos);
    EXPECT_NE(entry.find("Categories=Screensaver;"), std::string::npos);
    // The validator may not be installed; the check is then left out and does not fail.
    if (access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        EXPECT_EQ(RunTool({"desktop-file-validate", entry_path}), 0);
    }

    const std::vector<std::string> undone = UnregisterFromSaverSystems(places_, kSaver);
    // Three systems were registered but two things are undone: the settings file and the one
    // desktop entry that serves both MATE and XFCE.
    EXPECT_EQ(undone.size(), 2u);
    EXPECT_FALSE(fs::exists(places_.xscreensaver_file)) << "the file was ours alone";
    EXPECT_FALSE(fs::exists(places_.screensavers_folder));
}

TEST_F(SaverRegistrationTest, TheUsersFileStaysWithoutTheSaver) {
    std::ofstream(places_.xscreensaver_file) << kUserFile;
    // A file that is written anew gets its mode from the umask, so a narrow mode set here shows
    // whether the edit carries it over.
    chmod(places_.xscreensaver_file.c_str(), 0600);
    SaverSystemProbe probe;
    probe.programs = {"xscreensaver"};
    ASSERT_TRUE(RegisterWithSaverSystems(probe, places_, kSaver).registered);
    struct stat st {};
    ASSERT_EQ(stat(places_.xscreensaver_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file keeps its permissions";
    UnregisterFromSaverSystems(places_, kSaver);
    const std::string after = ReadText(places_.xscreensaver_file);
    EXPECT_EQ(XScreenSaverPrograms(after), XScreenSaverPrograms(kUserFile));
    EXPECT_TRUE(HasLine(after, "pointerHysteresis:\t10"));
    // Registering and undoing must leave no temporary file beside the user's file.
    for (const auto& e : fs::directory_iterator(home_)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(SaverRegistrationTest, DesktopsWithoutSaverProgramsAreReported) {
    SaverSystemProbe none;
    const SaverRegistration nothing = RegisterWithSaverSystems(none, places_, kSaver);
    EXPECT_FALSE(nothing.registered);
    ASSERT_EQ(nothing.lines.size(), 1u);
    EXPECT_EQ(nothing.lines[0].rfind("no screen-saver system found", 0), 0u);

    SaverSystemProbe gnome;
    gnome.current_desktop = "GNOME";
    const SaverRegistration g = RegisterWithSaverSystems(gnome, places_, kSaver);
    EXPECT_FALSE(g.registered);
    ASSERT_EQ(g.lines.size(), 1u);
    EXPECT_NE(g.lines[0].find("GNOME runs no screen-saver programs"), std::string::npos);
    EXPECT_FALSE(fs::exists(places_.xscreensaver_file));
    EXPECT_FALSE(fs::exists(places_.screensavers_folder));
}

TEST_F(SaverRegistrationTest, ADamagedFileIsLeftAloneAndSaidSo) {
    // Nine characters, three NULs and eleven more make 23. Without the length the string would end
    // after "mode: one" and be a valid text file.
    const std::string damaged("mode: one\0\0\0programs: x", 23);
    std::ofstream(places_.xscreensaver_file, std::ios::binary) << damaged;
    SaverSystemProbe probe;
    probe.xscreensaver_answers = true;
    const SaverRegistration r = RegisterWithSaverSystems(probe, places_, kSaver);
    EXPECT_FALSE(r.registered);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_NE(r.lines[0].find("left alone: it is not a text file"), std::string::npos) << r.lines[0];
    EXPECT_EQ(ReadText(places_.xscreensaver_file), damaged);
}

// A blank puts the whole path in quotes. A percent sign starts a field code in Exec, so "50%" is
// written "50%%". A dollar sign is escaped for the quoting and its backslash again for the string
// value, so two backslashes stand before it in the file. A newline would start a second Exec line,
// so such a path gives no entry at all.
TEST(SaverDesktopEntry, ExecQuotesWhatItMust) {
    EXPECT_NE(SaverDesktopEntry("/opt/a b/mandra").find("Exec=\"/opt/a b/mandra\" -root\n"), std::string::npos);
    EXPECT_NE(SaverDesktopEntry("/opt/50%/mandra").find("Exec=\"/opt/50%%/mandra\" -root\n"), std::string::npos);
    EXPECT_NE(SaverDesktopEntry("/opt/$x/mandra").find("Exec=\"/opt/\\\\$x/mandra\" -root\n"), std::string::npos);
    EXPECT_EQ(SaverDesktopEntry("/opt/a\nExec=evil"), "");
}

}  // namespace
}  // namespace mandra
