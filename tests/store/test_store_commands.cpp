// The mandra program's store commands, run as a user or a script would run them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/processor_clock.h"
#include "store/paths.h"
#include "store_fixture.h"

namespace mandra::test {
namespace {

// Runs the mandra binary as a child process and checks its exit status, its two output streams and
// what it leaves on disk. CommandTest::Mandra does the launching and hands back an Outcome; each
// test then compares that with text it expects, and often reads the same store or display folder
// from inside the test process. The two sides share state through files alone, so the child, which
// inherits the environment, must resolve to the same home as the test. Within a test the commands
// build on one another, so their order matters.
struct Outcome {
    int status;
    std::string out, err;
};

class CommandTest : public StoreTest {
protected:
    // Runs mandra with args; standard input is /dev/null, so never a terminal.
    Outcome Mandra(const std::vector<std::string>& args) {
        // MANDRA_TEST_BIN names the folder that holds the binary, not the binary itself. Without
        // it the path is bin/mandra, relative to the working directory of the test run.
        const char* bin = std::getenv("MANDRA_TEST_BIN");
        const std::string program = std::string(bin ? bin : "bin") + "/mandra";
        // Each call reuses these two files. Their contents are copied into the Outcome before
        // Mandra returns, so an earlier Outcome stays valid after a later call.
        const std::string out = home_ + "/.out", err = home_ + "/.err";
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open("/dev/null", O_RDONLY);
            // O_TRUNC matters because the files are reused: without it a short output would end
            // with the tail of a longer one before it.
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> argv;
            // execv wants pointers to non-const char, hence the casts. The pointers borrow from
            // program and args, which outlive the call, and the null pushed last ends the list.
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stream buffers
            // copied from the test process, which exit would run and flush a second time.
            _exit(127);
        }
        int status = 0;
        // Waiting comes before reading the files, so both outputs are complete.
        waitpid(pid, &status, 0);
        // A child killed by a signal gives -1, which matches none of the expected statuses, so a
        // crash fails the test rather than passing for a refusal.
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    }
};

TEST_F(CommandTest, OptionsAreShownCheckedAndSet) {
    Outcome r = Mandra({"options"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Priority=0x40\n"), std::string::npos);
    EXPECT_NE(r.out.find("FrameRate=screen\n"), std::string::npos);
    EXPECT_NE(r.out.find("GracePeriod=6\n"), std::string::npos);
    // Not stored: the throttle a run takes on this machine, not 0.
    EXPECT_NE(r.out.find("Speed=" + std::to_string(DefaultSpeed()) + "\n"), std::string::npos);

    struct Case { std::vector<std::string> args; int status; const char* err; };
    const Case cases[] = {
        {{"options", "Brightness", "201"}, 1, "between 0 and 200"},
        {{"options", "Brightness", "lots"}, 1, "not a number"},
        {{"options", "Priority", "0x80"}, 1, "0x40"},
        {{"options", "NoSuch"}, 1, "no option"},
        {{"options", "brightness", "150"}, 0, ""},
        {{"options", "Speed", "0"}, 0, ""},
        {{"options", "GracePeriod", "30"}, 0, ""},
        {{"options", "FrameRate", "60"}, 0, ""},
    };
    // The rows share one home and run in order. The accepted ones leave Brightness 150, Speed 0,
    // GracePeriod 30 and FrameRate 60 behind for the checks after the loop.
    for (const Case& c : cases) {
        r = Mandra(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // The value was set as "brightness" and is read as "Brightness", so option names must match
    // whatever their case.
    EXPECT_EQ(Mandra({"options", "Brightness"}).out, "150\n");
    GlobalOptions o;
    LoadGlobalOptions(o, nullptr);
    EXPECT_EQ(o.brightness, 150);
    EXPECT_EQ(o.grace_period, 30);
    EXPECT_EQ(o.frame_rate, 60);
    // Zero and "screen" are separate settings: 0 is stored and printed as a number, while
    // "Screen", in any case, leaves no FrameRate number in the store for ReadSaverInt to find.
    EXPECT_EQ(Mandra({"options", "FrameRate", "0"}).status, 0);
    EXPECT_EQ(Mandra({"options", "FrameRate"}).out, "0\n");
    EXPECT_EQ(Mandra({"options", "FrameRate", "Screen"}).status, 0);
    EXPECT_EQ(Mandra({"options", "FrameRate"}).out, "screen\n");
    int32_t stored = 0;
    EXPECT_FALSE(ReadSaverInt("FrameRate", &stored));
    RegValue v;
    // Speed was set to 0 by the table above. It must exist as a number value, not as raw bytes.
    ASSERT_EQ(UserStore().QueryValue(kHiveCurrentUser, kSaverKeyPath, "Speed", &v), kRegOk);
    EXPECT_EQ(v.type, kRegNumber);
}

TEST_F(CommandTest, DisplaysFromListToDelete) {
    CreateSaverKey();
    // The names mix upper and lower case to pin the listing order: Alpha, beta, Gamma ignores
    // case, whereas plain byte order would put Gamma before beta.
    WriteDisplay("beta", "[Header]\r\nMagic=1\r\n");
    WriteDisplay("Alpha", "[Header]\r\nMagic=1\r\n");
    WriteDisplay("Gamma", "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n speed = 2 4 5 12 10 \r\nJunk=1\r\n");
    ASSERT_EQ(Mandra({"displays", "activate", "GAMMA"}).status, 0);
    Outcome r = Mandra({"displays", "list"});
    EXPECT_EQ(r.out, "  Alpha\n  beta\n* Gamma\n");
    // show prints the stored bytes untouched, including the odd spacing around speed and the
    // unknown Junk key, which the export further down normalises or drops.
    EXPECT_EQ(Mandra({"displays", "show", "gamma"}).out,
              "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n speed = 2 4 5 12 10 \r\nJunk=1\r\n");

    // An export is the display as a save writes it, whatever form the stored file had.
    r = Mandra({"displays", "export", "Gamma", home_ + "/out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(home_ + "/out/Gamma.MDR"),
              "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n[Bezier]\r\nUsed=1\r\nSpeed=2 4 5 12 10\r\n"
              "[Palette]\r\nRedEffect=0\r\nGreenEffect=0\r\nBlueEffect=0\r\n");

    struct Case { std::vector<std::string> args; int status; };
    // Status 1 means the command was understood but its display does not exist; status 2 means the
    // command line itself is wrong, by an unknown verb or a missing name.
    const Case failures[] = {
        {{"displays", "show", "Nope"}, 1},     {{"displays", "delete", "Nope"}, 1},
        {{"displays", "activate", "Nope"}, 1}, {{"displays", "export", "Nope", home_}, 1},
        {{"displays", "frobnicate"}, 2},       {{"displays", "show"}, 2},
    };
    for (const Case& c : failures) {
        r = Mandra(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(Mandra({"displays", "delete", "beta"}).status, 0);
    EXPECT_EQ(Mandra({"displays", "list"}).out, "  Alpha\n* Gamma\n");
}

TEST_F(CommandTest, ImportAsksOrRefusesWithoutATerminal) {
    CreateSaverKey();
    WriteDisplay("Old", "[Header]\r\nMagic=1\r\n[Random]\r\nUsed=1\r\n");
    WriteFile(home_ + "/in/Old.MDR", "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n");
    WriteFile(home_ + "/in/New.MDR", "[Header]\r\nMagic=1\r\n");
    // New.MDR has no namesake and Old.MDR does. Putting New first shows that the whole list is
    // examined before any file is copied.
    Outcome r = Mandra({"displays", "import", home_ + "/in/New.MDR", home_ + "/in/Old.MDR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
    // Nothing was imported, not even the file that needed no question.
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/New.MDR"));
    // The stored Old uses Random and the incoming one uses Bezier, so the section in use tells
    // which version is in the folder.
    EXPECT_EQ(DisplaySectionUsed("Old", "Random"), 1);

    r = Mandra({"displays", "import", home_ + "/in/New.MDR", home_ + "/in/Old.MDR", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DisplaySectionUsed("Old", "Bezier"), 1);
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/New.MDR"));
    EXPECT_EQ(Mandra({"displays", "import", home_ + "/in/Missing.MDR"}).status, 1);
}

// A fresh home: every command that reads the displays sees the default ones first.
TEST_F(CommandTest, FirstRunMakesTheDefaultDisplaysForEveryCommand) {
    const std::vector<std::vector<std::string>> commands = {
        {"displays", "list"}, {"displays", "show", "[D] Bezier"}, {"displays", "activate", "[D] Line"},
        {"displays", "export", "[D] Cube", home_ + "/out"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[1]);
        // Without this the first command would create the displays for all the later ones, and
        // their own first-run handling would go untested.
        std::filesystem::remove_all(Folder());
        const Outcome r = Mandra(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Bezier is checked even when the command names Line or Cube, so creating just the
        // requested display would not pass.
        EXPECT_TRUE(std::filesystem::exists(Folder() + "/[D] Bezier.MDR"));
    }
    EXPECT_NE(Mandra({"displays", "list"}).out.find("  [D] Bezier\n"), std::string::npos);
}

// The conventions of a command line: help on standard output, mistakes explained on standard error.
TEST_F(CommandTest, HelpSuggestionsAndClearRefusals) {
    for (const char* family : {"displays", "options", "store"}) {
        const Outcome r = Mandra({family, "--help"});
        EXPECT_EQ(r.status, 0) << family;
        EXPECT_NE(r.out.find("usage: mandra displays list"), std::string::npos) << family;
    }
    // The near miss still exits with 1: the suggestion is offered, not acted on.
    Outcome r = Mandra({"displays", "show", "bezier"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("did you mean \"[D] Bezier\""), std::string::npos) << r.err;
    r = Mandra({"displays", "show", "Wobble"});
    EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;

    r = Mandra({"options", "FrameRate", "fast"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"screen\""), std::string::npos) << r.err;

    // Neither display-file form: refused before anything is imported.
    WriteFile(home_ + "/in/Notes.MDR", "shopping list\nmilk\n");
    WriteFile(home_ + "/in/Good.MDR", "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n");
    // The valid file comes first and --yes is given, so neither the order nor an unanswered
    // question can explain why Good.MDR is absent afterwards.
    r = Mandra({"displays", "import", home_ + "/in/Good.MDR", home_ + "/in/Notes.MDR", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not a display file"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/Notes.MDR"));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/Good.MDR"));
}

TEST_F(CommandTest, StoreExportAndImport) {
    CreateSaverKey();
    WriteSaverString("Active", "Gamma");
    const std::string file = home_ + "/saved.reg";
    ASSERT_EQ(Mandra({"store", "export", file}).status, 0);
    EXPECT_NE(ReadFile(file).find("\"Active\"=\"Gamma\"\r\n"), std::string::npos);

    WriteFile(home_ + "/bad.reg", "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\X]\r\nnonsense\r\n");
    Outcome r = Mandra({"store", "import", home_ + "/bad.reg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
    EXPECT_FALSE(KeyExists(kHiveCurrentUser, "X"));

    // Brightness is given as four bytes, least significant first: 32,00,00,00 is 0x32, which
    // LoadGlobalOptions must read as 50.
    WriteFile(home_ + "/good.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Screen Saver.Mandra]\r\n"
              "\"Active\"=\"Other\"\r\n\"Brightness\"=hex:32,00,00,00\r\n");
    ASSERT_EQ(Mandra({"store", "import", home_ + "/good.reg"}).status, 0);
    std::string active;
    // This process wrote "Gamma" itself earlier, so reading "Other" shows that it picks up a
    // change another process made to the store.
    ReadSaverString("Active", &active);
    EXPECT_EQ(active, "Other");
    GlobalOptions o;
    LoadGlobalOptions(o, nullptr);
    EXPECT_EQ(o.brightness, 50);
}

}  // namespace
}  // namespace mandra::test
