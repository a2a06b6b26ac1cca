// The installation's steps on a private home: folders and store values, presets, the old display
// files, the saver's copy, the menu and the display-file type, and the wizard's defaults.
#include <algorithm>

#include "platform/shell_links.h"
#include "setup/setup_main.h"
#include "setup_fixture.h"
#include "store/display_files.h"
#include "store/help_topics.h"

namespace mandra::test {
namespace {

// Runs the installation on the private folders and store of SetupTest, then reads back what it
// left: files, store values, menu and MIME texts. An installation test takes a WizardState from
// State(), adjusts it where needed and passes it to Install; the failing-copy test calls
// RunInstallation itself because it supplies a hook. Old keys, records and files are put in place
// before the run, since the installation acts on what it finds. The last tests install nothing and
// check the command line, the quoting of desktop entries and the links between help pages.
bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(SetupTest, InstallWritesTheFoldersAndTheStoreValues) {
    std::vector<std::string> texts;
    const WizardState s = State();
    ASSERT_TRUE(Install(s, &texts).ok);
    const std::string home = folders_.data_home + "/mandra";
    EXPECT_EQ(s.home_folder, home);
    std::string v;
    ReadSaverString("MandraDir", &v);
    EXPECT_EQ(v, home);
    ReadSaverString("PlugInDir", &v);
    EXPECT_EQ(v, home + "/PlugIns");
    ReadSaverString("MandraSav", &v);
    EXPECT_EQ(v, home + "/Settings");
    ReadSaverString("Exception", &v);
    EXPECT_EQ(v, "None");
    int32_t n = 0;
    ASSERT_TRUE(ReadSaverInt("HomingRate", &n));
    EXPECT_EQ(n, 10);
    ASSERT_TRUE(ReadSaverInt("Speed", &n));
    EXPECT_EQ(n, 5);

    const std::string saver = folders_.system + "/mandra";
    EXPECT_TRUE(FileExists(saver));
    EXPECT_EQ(Value(kHiveClassesRoot, ".MDR", ""), "Mandra");
    EXPECT_EQ(Value(kHiveClassesRoot, ".MDR", "Content Type"), "application/mandra");
    // An empty value name reads the key's default value. The doubled backslashes are C++ escapes
    // for single separators in the key path.
    EXPECT_EQ(Value(kHiveClassesRoot, "Mandra\\shell\\open\\command", ""), saver + " /S %1");
    EXPECT_EQ(Value(kHiveClassesRoot, "Mandra\\DefaultIcon", ""), saver + ",1");
    EXPECT_EQ(Value(kHiveLocalMachine, kUninstallKeyPath, "UninstallString"), home + "/mandra-uninstall");
    EXPECT_EQ(Value(kHiveLocalMachine, kUninstallKeyPath, "DisplayVersion"), "Mandra v2026.1218");
    EXPECT_EQ(Value(kHiveLocalMachine, kUninstallKeyPath, "DisplayIcon"), saver + ",1");
    EXPECT_EQ(Value(kHiveLocalMachine, kUninstallKeyPath, "Publisher"), "Corvane, Inc.");
    EXPECT_EQ(Value(kHiveCurrentUser, kDesktopKeyPath, kScreenSaverValue), saver);

    // The status texts at their percentages, preset names first between 0 and 80.
    EXPECT_EQ(texts.front(), "0 Alpha.MDR");
    // 40 is half of the 0 to 80 range, so Beta is reported when half of the preset share is done.
    EXPECT_TRUE(Contains(texts, "40 Beta.MDR"));
    for (const char* t : {"86 Updating uninstall info...", "87 Copying files to home directory...",
                          "89 Clearing exception data...", "91 Installing SS Dock...", "93 Adding config to desktop...",
                          "97 Setting default screen saver...", "99 Setting default video mode...",
                          "100 Installation complete."}) {
        EXPECT_TRUE(Contains(texts, t)) << t;
    }
    EXPECT_FALSE(Contains(texts, "98 Adding link to saved settings..."));  // off by default
}

TEST_F(SetupTest, PresetsAreLoadedOnlyWhenAsked) {
    struct Case { bool load; bool expect; };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        // State(true) describes a home with an earlier installation, the case in which the wizard
        // lets the user turn the presets off.
        WizardState s = State(true);
        s.load_presets = c.load;
        // The flag becomes 1 or 0, giving inst1 and inst0. With one shared folder, the Alpha.MDR
        // of the first case would still be there and fail the second.
        s.home_folder = home_ + "/inst" + std::to_string(c.load);
        PrepareFolder(s.home_folder);
        ASSERT_TRUE(Install(s).ok);
        EXPECT_EQ(FileExists(s.home_folder + "/Settings/Alpha.MDR"), c.expect) << c.load;
    }
}

TEST_F(SetupTest, APresetReplacesTheLegacyDisplayOfItsName) {
    CreateSaverKey();
    // Alpha is also the name of a preset and Other is not, so the two keys part ways: the first
    // must be gone after the run, the second must live on as a file.
    CreateKey(kHiveCurrentUser, LegacyDisplayKeyPath("Alpha") + "\\Modules\\Bezier");
    CreateKey(kHiveCurrentUser, LegacyDisplayKeyPath("Other") + "\\Modules\\Bezier");
    ASSERT_TRUE(Install(State(true)).ok);
    EXPECT_FALSE(KeyExists(kHiveCurrentUser, LegacyDisplayKeyPath("Alpha")));
    // The other legacy display became a display file when the saved displays were updated.
    EXPECT_TRUE(DisplayFileExists("Other"));
}

TEST_F(SetupTest, AnOldDisplayFileInTheHomeFolderEndsUpWithTheSavedDisplays) {
    WizardState s = State();
    // The presets end in .MDR, this file in .mdr. It must be recognised all the same and arrive in
    // Settings with its name unchanged.
    WriteFile(s.home_folder + "/Old Favourite.mdr", kDisplayText);
    ASSERT_TRUE(Install(s).ok);
    EXPECT_FALSE(FileExists(s.home_folder + "/Old Favourite.mdr"));
    EXPECT_TRUE(FileExists(s.home_folder + "/Settings/Old Favourite.mdr"));
}

TEST_F(SetupTest, WithoutThePlayersInstallerNothingIsInstalledForSound) {
    const WizardState s = State();
    // The four sound choices are checked before the run, so that the missing files and keys
    // afterwards follow from the defaults and not from a step that failed.
    EXPECT_FALSE(s.install_player || s.player_for_cd || s.player_for_media || s.install_bridge);
    ASSERT_TRUE(Install(s).ok);
    EXPECT_FALSE(FileExists(folders_.system + "/mandra-listen"));
    EXPECT_FALSE(KeyExists(kHiveLocalMachine, "Software\\Auralith"));
}

TEST_F(SetupTest, WhenTheSaverCannotBeCopiedTheInstallationStops) {
    // Without its source file the saver's copy fails. The presets and folders are left alone, so
    // nothing else is in the way.
    std::filesystem::remove(bin_ + "/mandra");
    int asked = 0;
    InstallHooks hooks;
    hooks.ask_close_old_versions = [&] { ++asked; };
    const InstallResult r = RunInstallation(State(), sources_, "v1.1", hooks);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(asked, 1);
    // The uninstall key, the file type and the menu folder are all written by a complete run, so
    // their absence shows that the failure ended the run instead of being passed over.
    EXPECT_FALSE(KeyExists(kHiveLocalMachine, kUninstallKeyPath));
    EXPECT_FALSE(KeyExists(kHiveClassesRoot, ".MDR"));
    EXPECT_FALSE(FolderExists(folders_.menu_entries));
}

TEST_F(SetupTest, TheOldVideoRecordMovesToTheFirstDevice) {
    CreateSaverKey();
    // The record is handled as raw bytes. All 156 must come back unchanged under the new name, so
    // the test compares the whole block and not just its length.
    const std::string record(156, '\x08');
    WriteSaverValue("DisplayMode", kRegBytes, record.data(), 156);
    ASSERT_TRUE(Install(State(true)).ok);
    char moved[156] = {};
    // The escaped name reads \\.\Display1 in the store.
    EXPECT_NE(ReadSaverValue("\\\\.\\Display1", moved, sizeof moved), 0);
    EXPECT_EQ(std::string(moved, 156), record);
    char gone[156] = {};
    // A read length of 0 means that the value does not exist, so the record was moved and not
    // merely copied.
    EXPECT_EQ(ReadSaverValue("DisplayMode", gone, sizeof gone), 0);
}

TEST_F(SetupTest, AFolderThatCannotBeMadeIsRefused) {
    WriteFile(home_ + "/a-file", "x");
    struct Case { std::string folder; bool ok; };
    // In order: an empty path, a relative one, a place where the system makes no folders, a name
    // already taken by a plain file, and a new folder whose parents are missing too. /proc refuses
    // new folders even to root, so that case holds for whichever user runs the test.
    const Case cases[] = {
        {"", false}, {"relative/folder", false}, {"/proc/no-such-drive/Mandra", false},
        {home_ + "/a-file", false}, {home_ + "/new/deep/folder", true},
    };
    for (const Case& c : cases) EXPECT_EQ(PrepareFolder(c.folder), c.ok) << c.folder;
}

TEST_F(SetupTest, TheMenuTheLinksAndTheDisplayFileTypeAreWritten) {
    // The file already holds a default for another type and an association in another section.
    // Both must survive when the display type is added, which the checks on text/plain and x/y
    // show.
    WriteFile(folders_.mime_apps, "[Default Applications]\ntext/plain=editor.desktop;\n[Added Associations]\nx/y=z;\n");
    WizardState s = State();
    s.saved_displays_link = true;
    ASSERT_TRUE(Install(s).ok);
    for (const MenuEntryName& e : kMenuEntries) EXPECT_TRUE(FileExists(folders_.menu_entries + "/" + e.file)) << e.file;
    const std::string menu = ReadFile(folders_.merged_menus + "/mandra.menu");
    EXPECT_NE(menu.find("<Name>The Mandrala Screen Saver</Name>"), std::string::npos);
    EXPECT_NE(menu.find("<Filename>mandra-uninstall.desktop</Filename>"), std::string::npos);
    EXPECT_NE(ReadFile(folders_.directories + "/mandra.directory").find("Name=The Mandrala Screen Saver"),
              std::string::npos);
    const std::string handler = ReadFile(folders_.applications + "/mandra.desktop");
    EXPECT_NE(handler.find("Exec=" + folders_.system + "/mandra /s %f"), std::string::npos);
    EXPECT_NE(handler.find("MimeType=application/x-mandra-display;"), std::string::npos);
    EXPECT_EQ(DefaultHandler(folders_.mime_apps, "application/x-mandra-display"), "mandra.desktop");
    EXPECT_EQ(DefaultHandler(folders_.mime_apps, "text/plain"), "editor.desktop");
    EXPECT_NE(ReadFile(folders_.mime_apps).find("x/y=z;"), std::string::npos);
    EXPECT_NE(ReadFile(folders_.mime_packages + "/mandra.xml").find("<glob pattern=\"*.mdr\"/>"), std::string::npos);
    EXPECT_TRUE(FileExists(folders_.desktop + "/Mandra SS - Configure.desktop"));
    // The search text stops after the home folder's path, so a link to a folder inside it, such as
    // Settings, matches as well.
    EXPECT_NE(ReadFile(folders_.desktop + "/Mandra SS - Saved Displays.desktop").find("URL=file://" + s.home_folder),
              std::string::npos);
    EXPECT_NE(ReadFile(folders_.startup + "/mandra-dock.desktop").find("Name=SS Dock v3.0"), std::string::npos);
    EXPECT_TRUE(FileExists(folders_.help + "/Mandra/How To/How to create a display.htm"));
}

TEST(Unattended, TheCommandLineIsReadOrRefused) {
    struct Case { std::vector<std::string> words; bool unattended; std::string home; bool error; };
    // The two options may come in either order, but --home needs a value after it and is refused
    // without --unattended. An unknown word is an error too.
    const Case cases[] = {
        {{}, false, "", false},
        {{"--unattended"}, true, "", false},
        {{"--unattended", "--home", "/srv/mandra"}, true, "/srv/mandra", false},
        {{"--home", "/srv/mandra", "--unattended"}, true, "/srv/mandra", false},
        {{"--unattended", "--home"}, true, "", true},
        {{"--home", "/x"}, false, "/x", true},
        {{"--unattended", "--frobnicate"}, true, "", true},
    };
    for (const Case& c : cases) {
        const UnattendedRequest r = ParseUnattended(c.words);
        EXPECT_EQ(!r.error.empty(), c.error) << r.error;
        // Once an error is expected the other fields are not compared, so what a refused case
        // lists for them has no effect.
        if (c.error) continue;
        EXPECT_EQ(r.unattended, c.unattended);
        EXPECT_EQ(r.home_folder, c.home);
    }
    // A relative folder is completed with the current one: started in /tmp, rel becomes /tmp/rel.
    // This matters because PrepareFolder refuses relative paths.
    EXPECT_EQ(ParseUnattended({"--unattended", "--home", "rel"}).home_folder, fs::current_path().string() + "/rel");
}

TEST(DesktopEntry, ExecWordsAndUrlsAreQuoted) {
    DesktopEntry e;
    e.name = "X";
    // Only the word with a space needs quotes. %f has to stay outside them, because the desktop
    // entry format does not define field codes inside a quoted argument.
    e.exec = {"/home/a b/.local/bin/mandra", "/s", "%f"};
    EXPECT_NE(DesktopEntryText(e).find("Exec=\"/home/a b/.local/bin/mandra\" /s %f\n"), std::string::npos);
    e.exec = {"/opt/$x/mandra"};
    // The dollar is escaped twice, once for the quoted argument and once for the string value that
    // holds it, so the file contains two backslashes before it. The C++ literal doubles each of
    // them again.
    EXPECT_NE(DesktopEntryText(e).find("Exec=\"/opt/\\\\$x/mandra\"\n"), std::string::npos);
    // The space becomes %20 and the # becomes %23. Left bare, the # would start a fragment and the
    // link would look for a file named Help.
    EXPECT_EQ(FileUrl("/home/a b/Help#1.htm"), "file:///home/a%20b/Help%231.htm");
}

}  // namespace
}  // namespace mandra::test

namespace mandra::test {
namespace {

// Every help topic has its page, and every link between the pages leads to one.
TEST(HelpPages, EveryTopicAndEveryLinkHasItsPage) {
    const std::string help = MANDRA_HELP_SOURCE;
    // The topic is appended without a separator because it brings its own leading slash, as in
    // /CorvaneHelp.htm.
    for (const char* topic : kHelpTopics) EXPECT_TRUE(FileExists(help + topic)) << topic;
    for (const auto& e : fs::recursive_directory_iterator(help)) {
        if (e.path().extension() != ".htm") continue;
        const std::string text = ReadFile(e.path());
        for (size_t at = text.find("href=\""); at != std::string::npos; at = text.find("href=\"", at + 1)) {
            const size_t end = text.find('"', at + 6);
            // The marker href=" is six characters long, so the target starts at at + 6 and runs up
            // to the closing quote.
            const std::string target = text.substr(at + 6, end - at - 6);
            // Targets are resolved against the folder of the page that holds them and looked up as
            // written. Links in the help must therefore be plain relative paths; a web address or
            // an added #fragment would fail here.
            EXPECT_TRUE(fs::exists(e.path().parent_path() / target)) << e.path() << " -> " << target;
        }
    }
}

}  // namespace
}  // namespace mandra::test
