// The one way files are replaced: whole or not at all, with the file and the reason on failure.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"

namespace mandra {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    // Gives each test an empty folder of its own, so that Entries() can count exactly and a
    // forgotten temporary shows up.
    void SetUp() override {
        // mkdtemp() writes the final name over the six X's, so the pattern must be a writable
        // array; dir_ is taken from it only after the call has succeeded.
        char pattern[] = "/tmp/mandra-atomic-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error code passed in, a failed removal does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Touch(const std::string& path, const std::string& text = "x") {
        std::ofstream(path, std::ios::binary) << text;
    }
    int Entries() const {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
        return n;
    }
    // Runs body in a child process; its exit status (or 128 + the signal that ended it).
    static int InChild(const std::function<int()>& body) {
        // The limits and mounts that body sets up end with the child. It leaves through _exit, so
        // the test program's exit handlers and inherited output buffers do not run a second time.
        const pid_t pid = fork();
        if (pid == 0) _exit(body());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string dir_;
};

TEST_F(AtomicFileTest, NamesUpToTheLongestAFolderHoldsAreWritten) {
    // 255 bytes is the longest name a folder takes here. Near that length a temporary name cannot
    // simply be the target's name with something added.
    for (const size_t length : {1u, 200u, 240u, 241u, 250u, 254u, 255u}) {
        SCOPED_TRACE(length);
        const std::string path = dir_ + "/" + std::string(length, 'n');
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(path, "first", 0644, &error)) << error;
        // The first write creates the file, this one replaces an existing one.
        ASSERT_TRUE(WriteFileAtomically(path, "second", 0644, &error)) << error;
        EXPECT_EQ(Read(path), "second");
        // A seven-digit process id and the greatest 32-bit value make the temporary name as long
        // as it gets in this test.
        const std::string temp = AtomicTemporaryName(path, 4194304, 4294967295u);
        EXPECT_LE(fs::path(temp).filename().string().size(), 255u);
        // A file can only be renamed within one file system, so the temporary has to lie beside
        // its target.
        EXPECT_EQ(fs::path(temp).parent_path(), fs::path(dir_));
        fs::remove(path);
    }
    EXPECT_EQ(Entries(), 0) << "no temporary is left";
}

TEST_F(AtomicFileTest, TemporariesOfDeadWritersAreRemoved) {
    const std::string path = dir_ + "/registry.reg";
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    // The child must be reaped first: until then its process id still belongs to a zombie and does
    // not count as gone.
    waitpid(dead, nullptr, 0);
    const std::string dead_new = AtomicTemporaryName(path, dead, 3);
    const std::string dead_old = path + ".tmp." + std::to_string(dead);  // what earlier versions left
    // The parent of the test program is still running, so its id stands for another writer at
    // work.
    const std::string live = AtomicTemporaryName(path, getppid(), 1);
    const std::string other_file = AtomicTemporaryName(dir_ + "/other.reg", dead, 1);
    for (const std::string& p : {dead_new, dead_old, live, other_file}) Touch(p);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "new", 0600, &error)) << error;
    EXPECT_FALSE(fs::exists(dead_new));
    EXPECT_FALSE(fs::exists(dead_old));
    EXPECT_TRUE(fs::exists(live)) << "its writer may still be writing";
    EXPECT_TRUE(fs::exists(other_file)) << "another file's temporary is that writer's business";
}

TEST_F(AtomicFileTest, FailuresNameTheFileAndTheReason) {
    // The folder "missing" is never created, so the file cannot be opened there.
    const std::string path = dir_ + "/missing/x.MDR";
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "x", 0644, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// Beyond the process's file-size limit a write fails with the reason; SIGXFSZ does not end the
// process and the old file stays whole.
TEST_F(AtomicFileTest, TheFileSizeLimitIsAnError) {
    const std::string path = dir_ + "/big.reg";
    Touch(path, "old");
    // Done in a child because a lowered hard limit cannot be raised again without privileges.
    // Status 1 means the write succeeded, 2 a wrong message, 3 that no limit could be set.
    const int status = InChild([&] {
        rlimit limit{1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        std::string error;
        if (WriteFileAtomically(path, std::string(5000, 'x'), 0600, &error)) return 1;
        return error.find("File too large") != std::string::npos && error.find(path) != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "128 + 25 is death by SIGXFSZ";
    EXPECT_EQ(Read(path), "old");
    EXPECT_EQ(Entries(), 1);
}

// A full disk: a small file system of its own in a private mount namespace.
TEST_F(AtomicFileTest, AFullDiskIsAnError) {
    const std::string path = dir_ + "/small/store.reg";
    fs::create_directories(dir_ + "/small");
    const int status = InChild([&] {
        // The mounts are made private before the tmpfs is added, so that it stays invisible
        // outside the child. Without the rights for this the child returns 77 and the test is
        // skipped.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", (dir_ + "/small").c_str(), "tmpfs", 0, "size=64k") != 0) {
            return 77;
        }
        std::string error;
        // Three bytes fit into the 64 KiB file system; the 1 MiB of the next write cannot.
        if (!WriteFileAtomically(path, "old", 0600, &error)) return 4;
        if (WriteFileAtomically(path, std::string(1 << 20, 'x'), 0600, &error)) return 1;
        if (error.find("No space left on device") == std::string::npos || error.find(path) == std::string::npos) {
            return 2;
        }
        if (Read(path) != "old") return 3;
        int entries = 0;
        // Counted inside the child, since the parent does not see what is mounted there.
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ + "/small")) ++entries;
        return entries == 1 ? 0 : 5;
    });
    if (status == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace mandra
