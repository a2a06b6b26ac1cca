// The uninstaller's removal on a private home: everything setup made goes, the launcher only on
// Yes, files that resist get a second attempt only where a pattern deletes them, and an empty
// folder value never sends a step elsewhere.
#include <sys/wait.h>

#include <functional>

#include "platform/shell_links.h"
#include "setup_fixture.h"
#include "uninstall/uninstall.h"

namespace mandra::test {
namespace {

constexpr uid_t kNobody = 65534;

UninstallDialogue Answers(bool remove, bool launcher, int* ended = nullptr) {
    UninstallDialogue d;
    d.confirm_removal = [remove] { return remove; };
    d.remove_launcher = [launcher] { return launcher; };
    d.removed = [ended] {
        if (ended != nullptr) ++*ended;
    };
    return d;
}

// Runs f as an ordinary user when the test runs as root, since root deletes files in folders it
// may not write to; the tree is handed to that user first.
bool RunUnprivileged(const std::string& tree, const std::function<void()>& f) {
    if (geteuid() != 0) {
        f();
        return true;
    }
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
        if (lchown(e.path().c_str(), kNobody, kNobody) != 0) return false;
    }
    if (lchown(tree.c_str(), kNobody, kNobody) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        f();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SetupTest, RemovalLeavesNothingOfTheInstallation) {
    const std::set<std::string> before = ListFiles(home_);
    WizardState s = State();
    s.saved_displays_link = true;
    ASSERT_TRUE(Install(s).ok);
    ASSERT_GT(ListFiles(home_).size(), before.size() + 10);
    int ended = 0;
    EXPECT_TRUE(RunRemoval(Answers(true, true, &ended)));
    RemoveRunningCopy(folders_.windows + "/mandra-ssui");
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ListFiles(home_), before);
    for (RegHive hive : {kHiveClassesRoot, kHiveLocalMachine, kHiveCurrentUser}) {
        for (const char* key : {".MDR", "Mandra", kUninstallKeyPath, kSaverKeyPath}) {
            EXPECT_FALSE(KeyExists(hive, key)) << HiveName(hive) << "\\" << key;
        }
    }
    EXPECT_EQ(Value(kHiveCurrentUser, kDesktopKeyPath, kScreenSaverValue), "(None)");
    EXPECT_FALSE(FolderExists(s.home_folder));
    EXPECT_FALSE(FolderExists(folders_.menu_entries));
    EXPECT_FALSE(FolderExists(folders_.mime));
}

TEST_F(SetupTest, NoAtTheStartRemovesNothing) {
    ASSERT_TRUE(Install(State()).ok);
    const std::set<std::string> installed = ListFiles(home_);
    int ended = 0;
    EXPECT_FALSE(RunRemoval(Answers(false, true, &ended)));
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(ListFiles(home_), installed);
    EXPECT_TRUE(SaverKeyExists());
}

TEST_F(SetupTest, NoToTheLauncherKeepsItAndRemovesTheRest) {
    const WizardState s = State();
    ASSERT_TRUE(Install(s).ok);
    int ended = 0;
    EXPECT_TRUE(RunRemoval(Answers(true, false, &ended)));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(FileExists(s.home_folder + "/mandra-dock"));
    EXPECT_TRUE(FileExists(folders_.startup + "/mandra-dock.desktop"));
    // Everything else still went; the home folder stays because the launcher is in it.
    EXPECT_FALSE(FileExists(s.home_folder + "/ReadMe.TXT"));
    EXPECT_FALSE(FolderExists(s.home_folder + "/Settings"));
    EXPECT_FALSE(FileExists(folders_.system + "/mandra"));
    EXPECT_FALSE(FolderExists(folders_.menu_entries));
    EXPECT_FALSE(SaverKeyExists());
}

TEST_F(SetupTest, AResistingDisplayFileGetsASecondAttemptButTheReadMeDoesNot) {
    const WizardState s = State();
    ASSERT_TRUE(Install(s).ok);
    // Files a user cannot delete: their folders are read-only.
    ::chmod((s.home_folder + "/Settings").c_str(), 0555);
    ::chmod(s.home_folder.c_str(), 0555);
    ASSERT_TRUE(RunUnprivileged(root_, [] { RunRemoval(Answers(true, true)); }));
    EXPECT_FALSE(FileExists(s.home_folder + "/Settings/Alpha.MDR"));  // deleted after the reset
    EXPECT_TRUE(FileExists(s.home_folder + "/ReadMe.TXT"));  // one plain attempt
    EXPECT_TRUE(FolderExists(s.home_folder));
}

TEST_F(SetupTest, EmptyFolderValuesSendNoStepElsewhere) {
    ASSERT_TRUE(Install(State()).ok);
    // A working folder holding files of the names the steps delete.
    const std::string cwd = root_ + "/cwd";
    for (const char* name : {"ReadMe.TXT", "License.TXT", "x.MDR", "a.so", "mandra-uninstall"}) {
        WriteFile(cwd + "/" + name, "keep");
    }
    for (const char* name : {"MandraDir", "MandraSav", "PlugInDir"}) WriteSaverString(name, "");
    const std::string old = fs::current_path();
    fs::current_path(cwd);
    EXPECT_TRUE(RunRemoval(Answers(true, true)));
    fs::current_path(old);
    EXPECT_EQ(ListFiles(cwd).size(), 5u);
    // A relative value is no folder either.
    WriteFile(cwd + "/Settings/y.MDR", "keep");
    CreateSaverKey();
    WriteSaverString("MandraSav", "Settings");
    fs::current_path(cwd);
    RunRemoval(Answers(true, true));
    fs::current_path(old);
    EXPECT_TRUE(FileExists(cwd + "/Settings/y.MDR"));
}

TEST_F(SetupTest, OnlyTheWorkingCopyDoesTheWork) {
    struct Case { const char* path; bool copy; };
    const Case cases[] = {{"/x/mandra-uninstall", false}, {"/x/MANDRA-SSUI", true}, {"/x/mandra-ssui", true},
                          {"/mandra-ssui/mandra-uninstall", false}};
    for (const Case& c : cases) EXPECT_EQ(IsRunningCopy(c.path), c.copy) << c.path;
    const std::string copy = MakeRunningCopy(bin_ + "/mandra-uninstall");
    EXPECT_EQ(copy, folders_.windows + "/mandra-ssui");
    EXPECT_EQ(ReadFile(copy), ReadFile(bin_ + "/mandra-uninstall"));
}

}  // namespace
}  // namespace mandra::test
