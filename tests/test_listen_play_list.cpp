// Play lists as mandra-listen reads them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "audiotap/listen/listen_options.h"
#include "audiotap/listen/play_list.h"

using namespace mandra;
namespace fs = std::filesystem;

// Checks how play lists become entries, each a path or URI with a title that is empty when the
// list gives none. The table tests pass text straight to the two parsers with "/lists" as the base
// folder, so they need no files. The expansion test writes real lists, one inside another, and
// follows them through to the player's options. A last test covers an option that is valid only
// together with another.
TEST(PlayList, M3uEntries) {
    struct Case { const char* title; std::string text; std::vector<PlayEntry> entries; };
    const Case cases[] = {
        {"relative, absolute and URI entries", "a.mp3\n/abs/b.ogg\nhttp://radio.example/stream\n",
         {{"/lists/a.mp3", ""}, {"/abs/b.ogg", ""}, {"http://radio.example/stream", ""}}},
        {"comments, blank lines, CRLF and a byte-order mark", "\xEF\xBB\xBF#EXTM3U\r\n\r\n# note\r\n  sub/c.wav  \r\n",
         {{"/lists/sub/c.wav", ""}}},
        {"#EXTINF names the next entry only", "#EXTINF:123,Artist - Song\nsong.mp3\nplain.mp3\n",
         {{"/lists/song.mp3", "Artist - Song"}, {"/lists/plain.mp3", ""}}},
        {"an #EXTINF without a comma", "#EXTINF:5\nx.mp3\n", {{"/lists/x.mp3", ""}}},
        {"nothing but comments", "#EXTM3U\n#EXTINF:1,Lost\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ParseM3u(c.text, "/lists"), c.entries);
    }
}

TEST(PlayList, PlsEntries) {
    struct Case { const char* title; std::string text; std::vector<PlayEntry> entries; };
    // Entries follow their numbers, not their lines or the text order of the keys: File10 comes
    // after File2, and the lower-case file1 still leads. A title whose number has no file adds
    // nothing.
    const Case cases[] = {
        {"numbered entries in their order, with titles",
         "[playlist]\nFile2=two.mp3\nTitle2=Two\nFile10=ten.mp3\nfile1=/abs/one.mp3\nNumberOfEntries=3\nVersion=2\n",
         {{"/abs/one.mp3", ""}, {"/lists/two.mp3", "Two"}, {"/lists/ten.mp3", ""}}},
        {"other sections, comments and broken lines are left out",
         "[other]\nFile1=no.mp3\n[Playlist]\n; note\nFile1=yes.mp3\nFileX=bad.mp3\ngarbage\nTitle7=no file\n",
         {{"/lists/yes.mp3", ""}}},
        {"no section", "File1=a.mp3\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ParsePls(c.text, "/lists"), c.entries);
    }
}

TEST(PlayList, ExpandsListsInPlaceAndReportsTheUnreadable) {
    // The process id keeps test programs running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("mandra-play-list-" + std::to_string(getpid()));
    fs::create_directories(dir / "inner");
    // The capital extension must still be recognised as a list. Names inside inner.pls count from
    // the inner folder, not from that of the outer list.
    std::ofstream(dir / "outer.M3U") << "first.mp3\ninner/inner.pls\nlast.mp3\n";
    std::ofstream(dir / "inner" / "inner.pls") << "[playlist]\nFile1=deep.mp3\nTitle1=Deep\n";
    std::ofstream(dir / "self.m3u") << "self.m3u\n";  // a list that names itself ends at the depth limit
    ListenOptions options;
    // The song passes through as one entry, the outer list gives three, and the missing and
    // self-naming lists give none: four entries in all.
    options.inputs = {"/music/alone.ogg", (dir / "outer.M3U").string(), (dir / "missing.pls").string(),
                      (dir / "self.m3u").string()};
    std::vector<std::string> problems;
    const std::vector<PlayEntry> entries = ExpandPlayLists(options.inputs, &problems);
    EXPECT_EQ(entries, (std::vector<PlayEntry>{{"/music/alone.ogg", ""},
                                               {(dir / "first.mp3").string(), ""},
                                               {(dir / "inner" / "deep.mp3").string(), "Deep"},
                                               {(dir / "last.mp3").string(), ""}}));
    // Problems come in the order of the inputs, and one bad list does not stop those after it.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("missing.pls: cannot read the play list"), std::string::npos);
    EXPECT_NE(problems[1].find("nested too deep"), std::string::npos);

    ExpandPlayListInputs(options);
    // Four again, but not the same four: the lists have been replaced by the songs in them.
    EXPECT_EQ(options.inputs.size(), 4u);
    // Titles run parallel to the inputs, so a song without one still needs its empty string;
    // otherwise "Deep" would move to another song.
    EXPECT_EQ(options.input_titles, (std::vector<std::string>{"", "", "Deep", ""}));
    fs::remove_all(dir);
}

TEST(ListenArgs, DefaultPlayerGoesWithRegister) {
    ListenOptions options;
    std::string error;
    ASSERT_TRUE(ParseListenArgs({"--register", "--default-player"}, &options, &error)) << error;
    EXPECT_EQ(options.job, ListenOptions::Job::Register);
    EXPECT_TRUE(options.default_player);
    // An ordinary song beside the option does not make up for the missing --register.
    EXPECT_FALSE(ParseListenArgs({"--default-player", "song.mp3"}, &options, &error));
    EXPECT_EQ(error, "--default-player goes with --register");
}
