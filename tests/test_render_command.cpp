// The mandra render command, run as a program in a private user folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/runloop_fixture.h"

// Handed to posix_spawn so that the child runs with this process's environment.
extern char** environ;

using namespace mandra::test;
namespace fs = std::filesystem;

namespace {

// The status stays -1 when the program could not be started or was ended by a signal, so a crash
// never looks like success.
struct Outcome {
    int status = -1;
    std::string err;
};

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// GoogleTest builds a new fixture for each test, so each starts with its own home. Several Render
// calls within one test share that home, and files left by one run are there for the next.
class RenderCommand : public ::testing::Test {
protected:
    PrivateHome home;

    // Runs the program to its end and returns its exit status and error text. The words are taken
    // by value because the program name and the subcommand are put in front of them.
    Outcome Render(std::vector<std::string> words) {
        const char* bin = std::getenv("MANDRA_TEST_BIN");
        const std::string program = std::string(bin ? bin : ".") + "/mandra";
        words.insert(words.begin(), {program, "render"});
        std::vector<char*> argv;
        // argv points into the strings of words, so words must not change between here and the
        // spawn. The list ends with a null pointer, as posix_spawn requires.
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string err_path = home.dir() + "/stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC empties the file for each run, so the text returned belongs to this run alone.
        // Standard output is thrown away.
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        Outcome out;
        // posix_spawn returns 0 on success and an error number otherwise; pid is valid only in the
        // first case.
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            // Waiting first means the child has finished writing before its error file is read.
            waitpid(pid, &status, 0);
            out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        out.err = Slurp(err_path);
        return out;
    }
    std::string Path(const std::string& name) const { return home.dir() + "/" + name; }
    int DisplayFiles() const {
        int n = 0;
        const fs::path folder = fs::path(home.dir()) / "displays";
        // directory_iterator throws on a folder that does not exist, so a missing folder is
        // counted as no files.
        if (!fs::exists(folder)) return 0;
        for (const auto& f : fs::directory_iterator(folder)) n += f.path().extension() == ".MDR" ? 1 : 0;
        return n;
    }
};

TEST_F(RenderCommand, ClearErrorsAndAFailingStatus) {
    struct Case {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{"--display", "Nothing Like It"}, "no such display: Nothing Like It"},
        {{"--size", "640"}, "bad size"},
        {{"--size", "0x480"}, "bad size"},
        {{"--size", "20000x10"}, "bad size"},
        {{"--size", "-5x10"}, "bad size"},
        {{"--frames", "0"}, "bad frame count"},
        {{"--frames", "many"}, "bad frame count"},
        {{"--seed", "-1"}, "bad seed"},
        {{"--file", "/no/such/file.MDR"}, "cannot read the display file"},
        {{"--display", "a", "--file", "b"}, "not both"},
        {{"--out"}, "--out needs a value"},
        {{"--colour", "red"}, "unknown argument: --colour"},
    };
    for (const Case& c : cases) {
        // The status alone would not tell a refused argument from a program that failed to start,
        // so the message is looked for as well. It may stand anywhere in the error text.
        const Outcome o = Render(c.words);
        EXPECT_NE(o.status, 0) << c.message;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    // A file that is not a display file is refused, and nothing of the user's is replaced.
    std::ofstream(Path("junk.MDR")) << "\x7f" "ELF not a display";
    // The file's text is written as two literals because a hex escape takes in every hex digit
    // after it, and the E of ELF would become part of it.
    const Outcome junk = Render({"--file", Path("junk.MDR")});
    EXPECT_NE(junk.status, 0);
    EXPECT_NE(junk.err.find("holds no display"), std::string::npos) << junk.err;
}

TEST_F(RenderCommand, FirstRunInAnEmptyHomeMakesTheDefaultsAndCopiesThePresets) {
    const Outcome o = Render({"--size", "64x48", "--frames", "3", "--out", Path("first.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(Path("first.png")));
    // The build puts the presets beside its programs, where the first run finds them.
    int presets = 0;
    // Counting the presets in the build tree keeps the expected total right when presets are added
    // or removed; 18 is the share of the built-in defaults.
    for (const auto& f : fs::directory_iterator(fs::path(std::getenv("MANDRA_TEST_BIN")) / ".." / "share" / "mandra" / "presets")) {
        presets += f.path().extension() == ".MDR" ? 1 : 0;
    }
    EXPECT_EQ(DisplayFiles(), 18 + presets);
    EXPECT_TRUE(fs::exists(fs::path(home.dir()) / "displays" / "[R] Saved Sound Settings.MDR"));
}

// The first-run displays cannot be written where the displays folder should be: the render
// still plays, but says so and fails.
TEST_F(RenderCommand, FirstRunDisplaysThatCannotBeWrittenFailTheRender) {
    // A plain file with the folder's name makes every path below it fail, which gives the system
    // message checked at the end. The temporary stream closes with this statement, so the file
    // exists before the program runs.
    std::ofstream(Path("displays")) << "a file in the folder's place";
    const Outcome o = Render({"--size", "16x16", "--frames", "1", "--out", Path("first.png")});
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("could not write the first-run displays"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Not a directory"), std::string::npos) << o.err;
}

// The README's own example on a fresh home: the default displays are there before it looks.
TEST_F(RenderCommand, NamedDefaultDisplayOnAFreshHome) {
    const Outcome o = Render({"--display", "[D] Bezier", "--size", "64x48", "--frames", "3", "--out", Path("b.png")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(Path("b.png")));
    // Another display than the one asked for: the whole set was written, not just the named one.
    EXPECT_TRUE(fs::exists(fs::path(home.dir()) / "displays" / "[D] Cube.MDR"));
    // Without a picture to write it says so.
    const Outcome nothing = Render({"--display", "[D] Line", "--size", "16x16", "--frames", "2"});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_NE(nothing.err.find("nothing written"), std::string::npos) << nothing.err;
}

TEST_F(RenderCommand, SameSeedSameFilesOtherSeedOtherFiles) {
    // With the defaults already made, the three renders below start from the same stored display
    // and differ only in their arguments.
    ASSERT_EQ(Render({"--frames", "1", "--size", "8x8"}).status, 0);  // makes the default displays
    const std::vector<std::string> base = {"--display", "[D] Bezier", "--size", "96x64", "--frames", "30"};
    // Copies base on each call, so the options of one run do not carry over into the next.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> w = base;
        w.insert(w.end(), extra.begin(), extra.end());
        return w;
    };
    ASSERT_EQ(Render(with({"--seed", "5", "--out", Path("a.png"), "--indices", Path("ai.png")})).status, 0);
    ASSERT_EQ(Render(with({"--seed", "5", "--out", Path("b.png"), "--indices", Path("bi.png")})).status, 0);
    ASSERT_EQ(Render(with({"--seed", "6", "--out", Path("c.png")})).status, 0);
    EXPECT_EQ(Slurp(Path("a.png")), Slurp(Path("b.png")));
    EXPECT_EQ(Slurp(Path("ai.png")), Slurp(Path("bi.png")));
    EXPECT_NE(Slurp(Path("a.png")), Slurp(Path("c.png")));
    // The index picture is an 8-bit grey PNG: bit depth 8, colour type 0.
    const std::string png = Slurp(Path("ai.png"));
    // A PNG has 8 signature bytes, then 4 of chunk length, 4 of chunk type, 4 of width and 4 of
    // height. That puts the bit depth at 24 and the colour type at 25, and the size check keeps
    // both reads in range.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<int>(png[24]), 8);
    EXPECT_EQ(static_cast<int>(png[25]), 0);
}

TEST_F(RenderCommand, FileAndSequence) {
    ASSERT_EQ(Render({"--frames", "1", "--size", "8x8"}).status, 0);
    // Counted after the first run, so a temporary copy left behind in the folder would show as a
    // difference at the end.
    const int before = DisplayFiles();
    const fs::path stored = fs::path(home.dir()) / "displays" / "[D] Bezier.MDR";
    // The copy lies outside the displays folder, so it is reached by its path and not by a display
    // name.
    fs::copy_file(stored, Path("elsewhere.MDR"));
    const Outcome o = Render({"--file", Path("elsewhere.MDR"), "--size", "40x30", "--frames", "3", "--sequence",
                              Path("frames")});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* f : {"frame-00001.png", "frame-00002.png", "frame-00003.png"}) {
        EXPECT_TRUE(fs::exists(fs::path(Path("frames")) / f)) << f;
    }
    // Three frames give the numbers 1 to 3, so a fourth file would mean one frame too many.
    EXPECT_FALSE(fs::exists(fs::path(Path("frames")) / "frame-00004.png"));
    // The file was played from a temporary copy that is gone again.
    EXPECT_FALSE(fs::exists(fs::path(home.dir()) / "displays" / "Testing Current Settings.MDR"));
    EXPECT_EQ(DisplayFiles(), before);
}

// Damaged display files that once broke a run: each plays at the smallest sizes and a middle one.
// The loader's clamp leaves source and sense as the file gives them, and palette fields unclamped.
TEST_F(RenderCommand, DamagedDisplayFilesPlay) {
    const char* const head = "[Header]\r\nMagic=1107313153\r\n";
    // The bodies use the ends of the int32_t range. Negating -2147483648, or subtracting it from
    // 2147483647, gives a value that no longer fits the type.
    const struct Case {
        const char* what;
        const char* body;
    } cases[] = {
        {"a wave source with the largest sense",
         "[Star]\r\nUsed=1\r\nStars=22 50 0 99 2147483647\r\n[Bezier]\r\nUsed=1\r\nSpeed=2 4 1 320 -2147483648\r\n"},
        {"an odd palette source over the whole int32 range",
         "[Plasma]\r\nUsed=1\r\n[Palette]\r\nRedEffect=2\r\nGreenEffect=2\r\nBlueEffect=2\r\n"
         "ScaleRed=25 1 -2147483648 2147483647 10\r\nSecondsGreen=24 1 2147483647 -2147483648 10\r\n"
         "CycleRateBlue=30 1 -2147483647 -2147483648 10\r\n"},
    };
    for (const Case& c : cases) {
        // Opening the stream replaces the previous case's file, and it is closed before the
        // program reads it.
        std::ofstream(Path("damaged.MDR"), std::ios::binary) << head << c.body;
        for (const char* size : {"1x1", "3x2", "64x48"}) {
            const Outcome o = Render({"--file", Path("damaged.MDR"), "--size", size, "--frames", "20"});
            // A run ended by a signal gives -1 here, so a crash fails the check just as an error
            // exit does.
            EXPECT_EQ(o.status, 0) << c.what << " at " << size << ": " << o.err;
        }
    }
}

}  // namespace
