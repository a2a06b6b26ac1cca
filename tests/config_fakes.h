// Scripted services for the configuration sheet's tests: message boxes answered from a queue,
// saver processes that are only counted, help that is never installed.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "config/services.h"

namespace mandra {

// Replaces the sheet's prompts, processes and help with fakes that return what a test sets in
// their public fields and log there what it may check later. No dialog opens, and no process is
// started or signalled. The home helper works through environment variables: start() comes first,
// next() moves to a new folder, and stop() reads the block's name back from the environment before
// it deletes the block and the folder tree.
class ScriptedPrompts final : public DialogPrompts {
public:
    std::deque<bool> answers;  // Yes when empty
    std::vector<Prompt> asked;
    std::vector<std::string> import_files;
    std::string export_file;

    bool ask(QWidget*, const Prompt& p) override {
        asked.push_back(p);
        if (answers.empty()) return true;
        const bool a = answers.front();
        // Each answer serves one question: with {false} queued, the first ask returns false and
        // the second finds the queue empty and returns true.
        answers.pop_front();
        return a;
    }
    // Shares the log with ask, so the order of both kinds is kept, but uses up no answer.
    void inform(QWidget*, const Prompt& p) override { asked.push_back(p); }
    std::vector<std::string> choose_import_files(QWidget*, const std::string&) override { return import_files; }
    std::string chosen_image;  // empty: Cancel
    bool choose_image_file(QWidget*, std::string* path) override {
        if (chosen_image.empty()) return false;
        *path = chosen_image;
        return true;
    }
    std::string choose_export_file(QWidget*, const std::string&, const std::string&) override { return export_file; }
};

class CountedProcesses final : public SaverProcesses {
public:
    int pane_starts = 0, test_starts = 0, closes = 0, kills = 0, beeps = 0;
    int running = 0;  // pane previews that were started and not stopped
    int most_running = 0;
    bool close_succeeds = true;
    uint64_t last_pane = 0;

    pid_t start_pane_preview(uint64_t pane) override {
        ++pane_starts;
        last_pane = pane;
        // A high-water mark: start, close, start leaves it at 1, while two starts without a close
        // make it 2.
        if (++running > most_running) most_running = running;
        // Invented pids: the first preview gets 100001, the first full-screen test 200001.
        return 100000 + pane_starts;
    }
    pid_t start_full_screen_test() override {
        ++test_starts;
        return 200000 + test_starts;
    }
    bool close_pane_preview(pid_t, uint64_t, int) override {
        ++closes;
        // A refused close leaves the preview counted as running until kill_process lowers the
        // count.
        if (close_succeeds) --running;
        return close_succeeds;
    }
    void kill_process(pid_t) override {
        ++kills;
        --running;
    }
    void reap_finished() override {}
    void beep() override { ++beeps; }
};

class MissingHelp final : public HelpViewer {
public:
    std::vector<std::string> pages;
    std::vector<std::string> shortcuts;
    bool show(const std::string& page) override {
        pages.push_back(page);
        return false;
    }
    void open_shortcut(const std::string& path, const std::string&) override { shortcuts.push_back(path); }
};

// A private home and shared block for the whole test program, a fresh home for each test.
struct PrivateHome {
    std::string root;
    int count = 0;

    void start() {
        char pattern[] = "/tmp/mandra-config-XXXXXX";
        root = mkdtemp(pattern);
        const std::string shm = "/mandra-config-test-" + std::to_string(getpid());
        setenv("MANDRA_SHM", shm.c_str(), 1);
        // Temporary files that follow TMPDIR land under root, so stop() removes them too.
        setenv("TMPDIR", root.c_str(), 1);
        next();
    }
    std::string next() {
        const std::string home = root + "/home" + std::to_string(++count);
        std::filesystem::create_directories(home);
        setenv("MANDRA_HOME", home.c_str(), 1);
        return home;
    }
    void stop() {
        const std::string shm = std::getenv("MANDRA_SHM");
        shm_unlink(shm.c_str());
        // glibc keeps a named semaphore as a file with "sem." before its name, without the leading
        // slash, hence substr(1).
        std::filesystem::remove(std::filesystem::path("/dev/shm") / ("sem." + shm.substr(1) + ".event"));
        std::filesystem::remove_all(root);
    }
};

}  // namespace mandra
