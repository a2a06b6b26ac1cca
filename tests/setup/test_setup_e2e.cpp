// mandra-setup --unattended and mandra-uninstall --yes, the programs themselves, on a private
// home: what the installation promises is there and valid, and the removal leaves none of it.
#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/shell_links.h"
#include "setup_fixture.h"

namespace mandra::test {
namespace {

// Drives the built setup and uninstall programs through a shell and judges them by what they leave
// in the private home and the store. Both tests begin with the same unattended installation. The
// first checks the installed files, with the desktop's own tools where they are present, then
// uninstalls with --yes and compares the home with its earlier listing. The second runs the
// uninstaller without --yes, finds the copy it leaves running by its path under /proc, and ends
// that copy unanswered.
std::string Bin() {
    const char* b = std::getenv("MANDRA_TEST_BIN");
    return b != nullptr ? b : "bin";
}

// Runs a shell command line of the test's own making; its output and exit status.
std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    // Standard error is folded into the output, so the messages of a failing program appear in the
    // text of the failed check.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    // If no shell can be started, status keeps its old value. Callers therefore set it to -1
    // beforehand, which cannot pass for success.
    if (p == nullptr) return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    const int rc = pclose(p);
    // A command ended by a signal has no exit status and is reported as -1.
    if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Single quotes keep spaces and dollar signs literal for the shell. The text must not contain a
// single quote itself, since that would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

class SetupEndToEnd : public SetupTest {
protected:
    // The desktop's view of the private home, for the desktop's own tools.
    std::string DesktopEnv() const {
        // The result ends in a space so that a command can be appended directly. The private data
        // folder comes before /usr/share, so the tools see the installed files first and still
        // find the system's data.
        return "env HOME=" + Quote(home_) + " XDG_CONFIG_HOME=" + Quote(folders_.config_home) +
               " XDG_DATA_HOME=" + Quote(folders_.data_home) + " XDG_DATA_DIRS=" + Quote(folders_.data_home) +
               ":/usr/share ";
    }
    void InstallUnattended() {
        int status = -1;
        const std::string out = Shell(Quote(Bin() + "/mandra-setup") + " --unattended", &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_NE(out.find("100%  Installation complete."), std::string::npos) << out;
    }
};

TEST_F(SetupEndToEnd, InstallsValidDesktopFilesAndRemovesThemAgain) {
    // Taken before setup runs, because the last comparison needs the home as it was.
    const std::set<std::string> before = ListFiles(home_);
    InstallUnattended();
    const std::string home = folders_.data_home + "/mandra";
    const std::string promised[] = {
        folders_.system + "/mandra",
        home + "/mandra-uninstall",
        home + "/ReadMe.TXT",
        home + "/Settings/Showcase.MDR",
        folders_.help + "/CorvaneHelp.htm",
        folders_.help + "/Mandra/Configuration Dialog/Choose Display.htm",
        folders_.applications + "/mandra.desktop",
        folders_.directories + "/mandra.directory",
        folders_.merged_menus + "/mandra.menu",
        folders_.desktop + "/Mandra SS - Configure.desktop",
        folders_.mime_packages + "/mandra.xml",
        folders_.icons + "/apps/mandra.svg",
        folders_.icons + "/mimetypes/application-x-mandra-display.svg",
    };
    for (const std::string& path : promised) EXPECT_TRUE(FileExists(path)) << path;
    for (const MenuEntryName& e : kMenuEntries) EXPECT_TRUE(FileExists(folders_.menu_entries + "/" + e.file));

    // The desktop tools are optional: where one is not on the path its checks are skipped, and the
    // rest of the test still counts.
    if (!FindInPath("desktop-file-validate").empty()) {
        std::vector<std::string> entries = {folders_.applications + "/mandra.desktop",
                                            folders_.directories + "/mandra.directory",
                                            folders_.desktop + "/Mandra SS - Configure.desktop"};
        for (const MenuEntryName& e : kMenuEntries) entries.push_back(folders_.menu_entries + "/" + e.file);
        for (const std::string& entry : entries) {
            int status = -1;
            const std::string out = Shell("desktop-file-validate " + Quote(entry), &status);
            EXPECT_EQ(status, 0) << entry << "\n" << out;
            EXPECT_EQ(out.find("error:"), std::string::npos) << out;
        }
    }
    if (!FindInPath("xdg-mime").empty()) {
        // Shell returns output untrimmed, so the expected text includes the newline.
        EXPECT_EQ(Shell(DesktopEnv() + "xdg-mime query default application/x-mandra-display"), "mandra.desktop\n");
    }
    // The MIME database knows *.mdr in any case (its globs compare without case unless told).
    EXPECT_NE(ReadFile(folders_.mime + "/globs2").find("application/x-mandra-display:*.mdr"), std::string::npos);
    EXPECT_EQ(ReadFile(folders_.mime + "/globs2").find("case-sensitive"), std::string::npos);
    if (!FindInPath("gio").empty()) {
        // The extension is in capitals while the glob is *.mdr, so the answer of gio shows that
        // the match ignores case. The file must lie outside home_, or the comparison with before
        // would fail.
        WriteFile(root_ + "/files/Party.MDR", kDisplayText);
        EXPECT_NE(Shell(DesktopEnv() + "gio info -a standard::content-type " + Quote(root_ + "/files/Party.MDR"))
                      .find("application/x-mandra-display"),
                  std::string::npos);
    }

    // The store, as the installed programs left it.
    std::string dir;
    ReadSaverString("MandraDir", &dir);
    EXPECT_EQ(dir, home);
    EXPECT_EQ(Value(kHiveClassesRoot, "Mandra\\shell\\open\\command", ""), folders_.system + "/mandra /S %1");
    EXPECT_EQ(Value(kHiveLocalMachine, kUninstallKeyPath, "DisplayName"), "The Mandrala Screen Saver");
    // rfind limited to position 0 matches only at the start, so any version after the prefix is
    // accepted.
    EXPECT_EQ(Value(kHiveLocalMachine, kUninstallKeyPath, "DisplayVersion").rfind("Mandra v", 0), 0u);

    int status = -1;
    const std::string out = Shell(Quote(home + "/mandra-uninstall") + " --yes", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("The Mandrala Screen Saver has been removed."), std::string::npos) << out;
    // The sets must be equal, so this catches files left behind as well as files the removal took
    // although they were there before setup.
    EXPECT_EQ(ListFiles(home_), before);
    for (const char* key : {".MDR", "Mandra"}) EXPECT_FALSE(KeyExists(kHiveClassesRoot, key));
    EXPECT_FALSE(KeyExists(kHiveLocalMachine, kUninstallKeyPath));
    EXPECT_FALSE(SaverKeyExists());
}

// The processes running the program at path (its own copies, started by this test).
std::vector<pid_t> ProcessesOf(const std::string& path) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    while (proc != nullptr) {
        const dirent* e = readdir(proc);
        if (e == nullptr) break;
        char exe[4096];
        // Entries of /proc that are not processes have no exe link, and others may not be
        // readable. readlink then returns -1 and the entry is passed over.
        const std::string link = std::string("/proc/") + e->d_name + "/exe";
        const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
        // readlink writes no terminating zero, so the string is built from the returned length.
        if (n > 0 && std::string(exe, static_cast<size_t>(n)) == path) pids.push_back(std::atoi(e->d_name));
    }
    if (proc != nullptr) closedir(proc);
    return pids;
}

TEST_F(SetupEndToEnd, TheUninstallerOnlyStartsItsCopy) {
    InstallUnattended();
    const std::set<std::string> installed = ListFiles(home_);
    const std::string copy = folders_.windows + "/mandra-ssui";
    int status = -1;
    // The copy asks its question and waits for an answer that this test never gives.
    Shell("env QT_QPA_PLATFORM=offscreen " + Quote(folders_.data_home + "/mandra/mandra-uninstall"), &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(FileExists(copy));
    std::set<std::string> expected = installed;
    // The copy is the only difference allowed: until the question is answered, nothing of the
    // installation may be gone.
    expected.insert("mandra-ssui");
    EXPECT_EQ(ListFiles(home_), expected);
    std::vector<pid_t> running;
    // The uninstaller returns without waiting for its copy, so the process is looked for up to 50
    // times at 100 ms.
    for (int i = 0; i < 50 && running.empty(); ++i) {
        running = ProcessesOf(copy);
        if (running.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(running.size(), 1u);
    for (pid_t pid : running) kill(pid, SIGTERM);
    EXPECT_TRUE(SaverKeyExists());
}

}  // namespace
}  // namespace mandra::test
