// Timed commands of the configuration sheet:
//   1. "mandra /c" under its own Xvfb with 200 saved displays: the time from the start of the
//      process to the first page painted.
//   2. Building a control page of 32 rows (offscreen, in this process), the mean of 50 builds.
//   bench_config [--rows-only]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../tests/config_fakes.h"
#include "../tests/host_xvfb.h"
#include "config/config_sheet.h"
#include "config/edit_displays_page.h"
#include "store/paths.h"
#include "store/saver_key.h"

extern char** environ;
using namespace mandra;
namespace fs = std::filesystem;

namespace {

// Milliseconds of a clock that has the same starting point for every process of the machine, which
// lets SheetStart subtract its own reading from the child's. 12 s and 345678901 ns give 12345.
uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& err) {
    // posix_spawn wants writable strings, so the arguments are copied; the copy must not change
    // once its pointers are taken. The first argument has to be a path, as PATH is not searched.
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Truncating removes the line of the run before, which the polling loop would take for this
    // run's.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void SheetStart(const std::string& home) {
    PrivateXServer x;
    x.start("1280x800x24");
    if (x.display.empty()) {
        std::puts("bench_config: no Xvfb, sheet start not measured");
        return;
    }
    // Both variables must be set before Spawn, which hands this process's environment to the
    // child.
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("MANDRA_REPORT_SHEET_SHOWN", "1", 1);
    int32_t off = 0;
    WriteSaverValue("Preview", kRegNumber, &off, sizeof off);  // the time of the sheet, not of a preview
    const std::string err = home + "/sheet.err";
    for (int run = 0; run < 3; ++run) {
        const uint64_t started = MonotonicMs();
        const pid_t pid = Spawn({MANDRA_BIN_DIR "/mandra", "/c"}, err);
        uint64_t shown = 0;
        // Waits about 10 s at most. The 10 ms step does not blur the result, because the time
        // comes from the child's line and not from when it is noticed.
        for (int i = 0; i < 1000 && shown == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(err);
            std::string line;
            while (std::getline(in, line)) {
                // 15 is the length of the text searched for, so the number is read from just
                // behind it.
                if (const char* at = std::strstr(line.c_str(), "sheet shown at ")) shown = std::strtoull(at + 15, nullptr, 10);
            }
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::printf("sheet start with %d saved displays: %llu ms to the first page shown\n", CountDisplayFiles(),
                    shown ? static_cast<unsigned long long>(shown - started) : 0ull);
    }
    x.stop();
}

void ControlPageBuild(int argc, char** argv) {
    // QApplication picks its platform when it is built, so this comes first; it also frees this
    // part from the X server that SheetStart has stopped.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ConfigEngine engine;
    if (!engine.open_shared_block(nullptr)) return;
    engine.load_start_display(true);
    // Declared before the sheet, which gets pointers to them, so that they are destroyed after it.
    ScriptedPrompts prompts;
    CountedProcesses processes;
    MissingHelp help;
    ConfigSheet sheet(engine, SheetServices{&prompts, &processes, &help});
    sheet.show();
    auto* page = static_cast<EditDisplaysPage*>(sheet.page(1));
    Module* m = AppendModule(engine.context(), engine.io().env, engine.display().lists, kTypeBezier);
    for (int slot = 0; slot < kControlSlots; ++slot) {
        DefineControl(*m, slot, slot, ("Control " + std::to_string(slot)).c_str(), 0, 1000, 0, 1000, 500, 0, 10, 1);
    }
    constexpr int kBuilds = 50;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kBuilds; ++i) {
        page->ShowChildPage(NodeKind::Module, m);
        // Handles events that the build posted, such as layout and painting, inside the timing.
        QCoreApplication::processEvents();
    }
    // 250 000 000 ns over 50 builds print as 5.0 ms. The 32 is plain text and does not follow
    // kControlSlots.
    std::printf("control page of 32 rows: %.1f ms a build (mean of %d)\n", t.nsecsElapsed() / 1e6 / kBuilds, kBuilds);
}

}  // namespace

int main(int argc, char** argv) {
    PrivateHome home;
    home.start();
    CreateSaverKey();
    {
        // The scope ends this engine before the sheet process and ControlPageBuild open theirs.
        ConfigEngine first;
        if (!first.open_shared_block(nullptr)) return 1;
        first.load_start_display(false);
    }
    const std::string source = DefaultDisplaysFolder() + "/[D] Bezier.MDR";
    // Fills up to 200 from what is there: with 7 files present, the copies are numbered 007 to
    // 199. copy_file throws when the source is missing or a target exists.
    for (int i = CountDisplayFiles(); i < 200; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/Saved display %03d.MDR", i);
        fs::copy_file(source, DefaultDisplaysFolder() + name);
    }
    if (argc < 2 || std::strcmp(argv[1], "--rows-only") != 0) SheetStart(home.root);
    ControlPageBuild(argc, argv);
    home.stop();
    return 0;
}
