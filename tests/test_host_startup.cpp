/*
 * Checks how a start of the program is decided, from pure parsing up to real processes. Tables of
 * command lines and build dates go straight into the parsing functions. The TempFolder tests write
 * small shell scripts into a fresh folder, start them through SpawnProgram or LaunchPanePreview
 * and read back what the script recorded. The last two tests run the mandra binary from the folder
 * in MANDRA_TEST_BIN, with an environment built by hand that has no DISPLAY, and compare exit
 * codes and printed text. A child is waited for before its output file is read, since only then is
 * the output complete.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/startup.h"

namespace mandra {
namespace {

// Splits at blanks only, so a tab or a quote stays inside its word. Runs of blanks yield no empty
// words: "/l   77x" gives "/l" and "77x", and a line without words gives an empty vector, which
// stands for a start without arguments.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        // After trailing blanks start equals line.size() and the word would be empty, so it is not
        // pushed.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

struct ParseCase {
    const char* line;
    const char* program;
    const char* xscreensaver_window;
    RunMode mode;
    // Not compared when mode is Invalid. The row with 99999999999 expects UINT64_MAX, because
    // cutting the number to 32 bits would give 1215752191, which could be the id of a real window.
    uint64_t window;
    // Compared even when mode is Invalid: -window-id without a usable number must still come back
    // as hosted.
    bool hosted;
};

// The rows fix precedence as well as spelling. An explicit --window-id wins over the locker's
// window (0x55 over 0x99) in either word order, /s wins over it too, and a locker window that is
// not a number is ignored. The slash forms take the leading digits, so "77x" gives 77, while
// -window-id refuses "0x40zz" as a whole.
TEST(StartRequest, CommandLines) {
    const ParseCase cases[] = {
        {"", "/usr/bin/mandra", nullptr, RunMode::Configure, 0, false},
        {"", "/usr/bin/mandra-setup", nullptr, RunMode::Setup, 0, false},
        {"", "/opt/Setup.EXE", nullptr, RunMode::Setup, 0, false},
        {"", "/home/setup/bin/mandra", nullptr, RunMode::Configure, 0, false},  // the folder does not count
        {"/c", "/usr/bin/mandra", nullptr, RunMode::Configure, 0, false},
        {"/C:0", "/usr/bin/mandra", nullptr, RunMode::Configure, 0, false},
        {"/c:4711", "/usr/bin/mandra", nullptr, RunMode::Configure, 4711, false},
        {"/c", "/usr/bin/mandra-setup", nullptr, RunMode::Setup, 0, false},
        {"/s", "/usr/bin/mandra", nullptr, RunMode::FullScreen, 0, false},
        {"/s", "/usr/bin/mandra-setup", nullptr, RunMode::FullScreen, 0, false},
        {"-s", "/usr/bin/mandra", nullptr, RunMode::FullScreen, 0, false},
        {"  --/S /tmp/x.mdr", "/usr/bin/mandra", nullptr, RunMode::FullScreen, 0, false},
        {"/p 123", "/usr/bin/mandra", nullptr, RunMode::Preview, 123, false},
        {"/P123", "/usr/bin/mandra", nullptr, RunMode::Preview, 123, false},
        {"/l   77x", "/usr/bin/mandra", nullptr, RunMode::Preview, 77, false},
        {"-p 9", "/usr/bin/mandra", nullptr, RunMode::Preview, 9, false},
        {"/p 0", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, false},
        {"/p", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, false},
        {"/p abc", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, false},
        {"/p 99999999999", "/usr/bin/mandra", nullptr, RunMode::Preview, UINT64_MAX, false},  // no such window
        {"/a 5", "/usr/bin/mandra", nullptr, RunMode::ChangePassword, 5, false},
        {"/a", "/usr/bin/mandra", nullptr, RunMode::ChangePassword, 0, false},
        {"/x", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, false},
        {"?", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, false},
        {"-root", "/usr/bin/mandra", nullptr, RunMode::Preview, 0, true},
        {"-root", "/usr/bin/mandra", "0x2a00007", RunMode::Preview, 0x2a00007, true},
        {"-window-id 0x400001", "/usr/bin/mandra", nullptr, RunMode::Preview, 0x400001, true},
        {"-window-id 4194305", "/usr/bin/mandra", nullptr, RunMode::Preview, 4194305, true},
        {"-window-id", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, true},
        {"-window-id 0x40zz", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, true},
        {"-window-id 0", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, true},
        // The XScreenSaver daemon writes --root, its settings tool --window-id 0x%X.
        {"--root", "/usr/bin/mandra", "0x40000C", RunMode::Preview, 0x40000c, true},
        {"--root", "/usr/bin/mandra", nullptr, RunMode::Preview, 0, true},
        {"--window-id 0x40000C", "/usr/bin/mandra", nullptr, RunMode::Preview, 0x40000c, true},
        {"-window-id=4194305", "/usr/bin/mandra", nullptr, RunMode::Preview, 4194305, true},
        {"-root -install -visual default -fps", "/usr/bin/mandra", "0x99", RunMode::Preview, 0x99, true},
        {"-geometry 640x480 --window-id 0x55", "/usr/bin/mandra", nullptr, RunMode::Preview, 0x55, true},
        {"-window", "/usr/bin/mandra", nullptr, RunMode::FullScreen, 0, false},
        // The settings tool's preview: the listed command with --window-id added, in either order.
        {"-root --window-id 0x55", "/usr/bin/mandra", "0x99", RunMode::Preview, 0x55, true},
        {"--window-id 0x55 -root", "/usr/bin/mandra", "0x99", RunMode::Preview, 0x55, true},
        {"--root --window-id 0x400EE5", "/usr/bin/mandra", "0x400EE5", RunMode::Preview, 0x400ee5, true},
        {"--window -install", "/usr/bin/mandra", nullptr, RunMode::FullScreen, 0, false},
        {"-root -bogus", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, true},
        {"-root -visual", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, true},
        {"-fps", "/usr/bin/mandra", nullptr, RunMode::Invalid, 0, false},  // no locker form: a switch F
        {"", "/usr/bin/mandra", "0x1200003", RunMode::Preview, 0x1200003, true},
        {"", "/usr/bin/mandra", "garbage", RunMode::Configure, 0, false},
        {"/s", "/usr/bin/mandra", "0x1200003", RunMode::FullScreen, 0, false},
    };
    for (const ParseCase& c : cases) {
        // All rows share the same EXPECT lines, so the trace is what names the failing row.
        SCOPED_TRACE(std::string("\"") + c.line + "\" as " + c.program);
        const StartRequest r = ParseStartRequest(Words(c.line), c.program, c.xscreensaver_window);
        EXPECT_EQ(r.mode, c.mode);
        if (c.mode != RunMode::Invalid) {
            EXPECT_EQ(r.window, c.window);
        }
        EXPECT_EQ(r.hosted, c.hosted);
    }
}

// With -root and no locker window the window number is 0, so root_window is what tells that the
// root itself is meant; a locker window turns it off. The display may stand before or after -root,
// as a word of its own or behind an equals sign.
TEST(StartRequest, RootWithoutLockerWindowUsesTheRootWindow) {
    EXPECT_TRUE(ParseStartRequest({"-root"}, "mandra", nullptr).root_window);
    EXPECT_FALSE(ParseStartRequest({"-root"}, "mandra", "0x99").root_window);
    EXPECT_EQ(ParseStartRequest({"-root", "-display", ":7"}, "mandra", nullptr).x_display, ":7");
    EXPECT_EQ(ParseStartRequest({"--display=:8", "--root"}, "mandra", nullptr).x_display, ":8");
}

// Takes the whole line as one string, not split words. It is narrower than ParseStartRequest,
// which reads "-p 9" as a preview while "-p 123" is refused here.
TEST(IsPreviewRun, OnlySlashFormsCount) {
    EXPECT_TRUE(IsPreviewRun("/p 123"));
    EXPECT_TRUE(IsPreviewRun("/P123"));
    EXPECT_TRUE(IsPreviewRun("/l 5"));
    EXPECT_FALSE(IsPreviewRun("-p 123"));
    EXPECT_FALSE(IsPreviewRun("/s"));
}

struct VersionCase {
    const char* date;
    // The minor number is month * 100 + day, so May 22 gives 5 * 100 + 22 = 522. In the "Dec" row
    // the month still counts, 12 * 100 = 1200, while the missing day and year count as zero.
    uint16_t major, minor;
};

TEST(ProgramVersion, FromBuildDate) {
    const VersionCase cases[] = {
        {"May 22 2005", 2005, 522}, {"Dec 31 1999", 1999, 1231}, {"Jul  4 2001", 2001, 704},
        {"Mar 10 2003", 2003, 310}, {"Apr  1 2004", 2004, 401},  {"Aug 15 2004", 2004, 815},
        {"Jun 30 2010", 2010, 630}, {"Jan  2 2011", 2011, 102},  {"Feb 28 2012", 2012, 228},
        {"Sep  9 2009", 2009, 909}, {"Oct 10 2010", 2010, 1010}, {"Nov 11 2011", 2011, 1111},
        {"may 22 2005", 2005, 522},  // upper-cased before the month is told
        {"", 0, 0},                  // damaged dates give zeros, never a read past the text
        {"Dec", 0, 1200},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.date);
        const ProgramVersionValue v = ProgramVersionFromDate(c.date);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
    }
    // The text pads the minor number to four digits, 522 becoming "0522", so the month always
    // takes the first two places.
    EXPECT_EQ(VersionText(ProgramVersionFromDate("May 22 2005")), "v2005.0522");
    EXPECT_EQ(ProgramVersionFromDate(nullptr).major, 0);
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/mandra-startup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

// Each vector element becomes one argument, so the path with a blank needs no quotes. The window
// number is joined to /P in decimal, a form that the "/P123" row of the parse table reads back.
TEST(BuiltCommandLines, HaveTheSameWordsAsTheOriginals) {
    EXPECT_EQ(FullScreenTestArguments("/opt/my saver/mandra"), (std::vector<std::string>{"/opt/my saver/mandra", "/S"}));
    EXPECT_EQ(PanePreviewArguments("/usr/bin/mandra", 4194305),
              (std::vector<std::string>{"/usr/bin/mandra", "/P4194305"}));
}

TEST_F(TempFolder, SpawnPassesArgumentsWithoutAShell) {
    // A path with a blank and an argument that a shell would expand stay as they are.
    const std::string script = dir_ + "/echo args";
    const std::string out = dir_ + "/out";
    // The quoted "$@" keeps each argument whole and printf puts each on its own line. The
    // temporary stream closes at the end of this statement, so the script is complete before it is
    // started.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << out << "\"\n";
    // A file made by ofstream has no execute permission, and without it the start would fail.
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    // A shell would run the touch and create the file; the literal text in b and the missing file
    // together show that none took part.
    const pid_t pid = SpawnProgram({script, "/P12", "$(touch " + dir_ + "/pwned)"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForChild(pid, 5000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out);
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_EQ(a, "/P12");
    EXPECT_EQ(b, "$(touch " + dir_ + "/pwned)");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/pwned"));
    // A program that cannot be started is reported to the caller as -1, not as the pid of a child
    // that dies at once. An empty list gives the same result.
    EXPECT_EQ(SpawnProgram({dir_ + "/no such program"}), -1);
    EXPECT_EQ(SpawnProgram({}), -1);
}

TEST_F(TempFolder, PanePreviewRestoresActiveOnceTheChildHadTimeToReadIt) {
    const std::string script = dir_ + "/preview";
    const std::string out = dir_ + "/args";
    // exec replaces the shell by sleep under the same pid, so the later SIGKILL ends the sleeper
    // itself and leaves no orphan. The five seconds keep the child alive well past the restore.
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" > \"" << out << "\"\nexec sleep 5\n";
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    const auto started = std::chrono::steady_clock::now();
    std::chrono::milliseconds restored_after{0};
    // restored_after is read right after this call, so the callback must have run before it
    // returns. If it never ran, the initial 0 would fail the lower bound.
    const pid_t pid = LaunchPanePreview(script, 77, [&] {
        restored_after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    });
    ASSERT_GT(pid, 0);
    // At most 1000 ms for the start, then 300 ms more, then "Active" goes back.
    EXPECT_GE(restored_after.count(), 1300);
    // Leaves 1700 ms for a slow machine, yet stays below the child's five seconds, so waiting for
    // the child to end would fail.
    EXPECT_LT(restored_after.count(), 3000);
    kill(pid, SIGKILL);
    int status = 0;
    EXPECT_TRUE(WaitForChild(pid, 5000, &status));
    std::ifstream in(out);
    std::string word;
    std::getline(in, word);
    EXPECT_EQ(word, "/P77");
}

// The exit codes of the program for the command lines that need no display server.
struct ExitCase {
    std::vector<std::string> args;
    // A parent sees only the low eight bits of an exit value, so a return of -1 arrives as 255.
    int status;
};

// A line that parses can still end with 255: "/p 4194305" names a window, but there is no display
// server to find it on. The configure forms must end with 0 all the same.
TEST_F(TempFolder, ExitCodesWithoutADisplay) {
    const char* bin = std::getenv("MANDRA_TEST_BIN");
    ASSERT_NE(bin, nullptr);
    const std::string program = std::string(bin) + "/mandra";
    const ExitCase cases[] = {
        {{}, 0}, {{"/c"}, 0}, {{"/c:0"}, 0}, {{"-C:12"}, 0}, {{"/p", "0"}, 255}, {{"/p", "4194305"}, 255},
        {{"/l", "abc"}, 255}, {{"/a"}, 255}, {{"/a", "7"}, 255}, {{"/x"}, 255}, {{"-window-id", "zz"}, 255},
        {{"-window-id", "0x400001"}, 255},
    };
    for (const ExitCase& c : cases) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        // No display server, private settings and shared block.
        std::vector<std::string> env = {"MANDRA_HOME=" + dir_, "MANDRA_SHM=/mandra-test-exit-" + std::to_string(getpid()),
                                        "PATH=/usr/bin:/bin"};
        // These hold pointers into the strings of argv and env, which must not change or go away
        // before execve. Both lists need the closing null pointer.
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it does not run the test program's exit handlers or
        // flush its copied buffers. The 127 matches no expected status, so a failed execve cannot
        // pass for a result.
        if (pid == 0) {
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execve(argp[0], argp.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        ASSERT_TRUE(WaitForChild(pid, 10000, &status));
        // A child killed by a signal has no exit code, so a crash fails here and is not compared
        // as a number.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
}

// What a person types first: --help and --version, and a usage line for a line not understood.
TEST_F(TempFolder, HelpVersionAndUsage) {
    const char* bin = std::getenv("MANDRA_TEST_BIN");
    ASSERT_NE(bin, nullptr);
    const std::string program = std::string(bin) + "/mandra";
    // out and err are pieces to be found in the output, not the whole of it, so an empty one
    // matches anything and does not demand silence.
    struct Case { std::vector<std::string> args; int status; const char* out; const char* err; };
    const Case cases[] = {
        {{"--help"}, 0, "mandra -window-id ID", ""},
        {{"-h"}, 0, "mandra render", ""},
        {{"--version"}, 0, "The Mandrala Screen Saver v", ""},
        {{"/x"}, 255, "", "usage: mandra [/s"},
        {{"--bogus"}, 255, "", "usage: mandra [/s"},
        {{"-root", "-bogus"}, 255, "", "usage: mandra [/s"},
        {{"/a"}, 255, "", "screen locker"},
    };
    for (const Case& c : cases) {
        // Reads args[0], so a row here needs at least one argument, unlike the table of exit
        // codes.
        SCOPED_TRACE(c.args[0]);
        const std::string out = dir_ + "/out.txt", err = dir_ + "/err.txt";
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The pid in the block's name keeps test processes that run at the same time apart.
        std::vector<std::string> env = {"MANDRA_HOME=" + dir_, "MANDRA_SHM=/mandra-test-help-" + std::to_string(getpid()),
                                        "PATH=/usr/bin:/bin"};
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Mode "w" empties the files, so no text of the previous row can satisfy this one. A
            // failed redirection ends with 126, distinct from the 127 of a failed execve.
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
            execve(argp[0], argp.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        ASSERT_TRUE(WaitForChild(pid, 10000, &status));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        auto slurp = [](const std::string& path) {
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        EXPECT_NE(slurp(out).find(c.out), std::string::npos) << slurp(out);
        EXPECT_NE(slurp(err).find(c.err), std::string::npos) << slurp(err);
    }
}

}  // namespace
}  // namespace mandra
