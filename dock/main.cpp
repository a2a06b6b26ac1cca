// mandra-dock: the saver's launcher in the task bar's tray (a small window where there is none).
//   mandra-dock [--saver PATH] [--window]    run the launcher
//   mandra-dock --set-idle SECONDS           store the idle watch's time (0: off) and end
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dock/dock_window.h"
#include "dock/idle_watch.h"

namespace {

bool Executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// The saver beside this program (a build or an install into one folder), else the copy setup
// puts in ~/.local/bin, else whatever "mandra" the search path finds.
std::string FindSaver() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string beside(self, static_cast<size_t>(n));
        beside = beside.substr(0, beside.find_last_of('/') + 1) + "mandra";
        if (Executable(beside)) return beside;
    }
    const char* mandra_home = std::getenv("MANDRA_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = mandra_home != nullptr && *mandra_home != '\0' ? mandra_home : home != nullptr ? home : "";
    if (!base.empty() && Executable(base + "/.local/bin/mandra")) return base + "/.local/bin/mandra";
    return "mandra";
}

int Usage() {
    std::fprintf(stderr, "usage: mandra-dock [--saver PATH] [--window]\n       mandra-dock --set-idle SECONDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    mandra::DockOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--saver" && i + 1 < argc) {
            options.saver_path = argv[++i];
        } else if (a == "--window") {
            options.window = true;
        } else if (a == "--set-idle" && i + 1 < argc) {
            char* end = nullptr;
            const long seconds = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || !mandra::WriteIdleSeconds(static_cast<int32_t>(seconds))) {
                std::fprintf(stderr, "mandra-dock: the idle time is 0 (off) to %d seconds\n", mandra::kLongestIdleSeconds);
                return 1;
            }
            std::printf("%s = %ld seconds\n", mandra::kIdleTimeValue, seconds);
            return 0;
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            return Usage();
        }
    }
    if (options.saver_path.empty()) options.saver_path = FindSaver();

    QApplication::setApplicationName(QString::fromLatin1(mandra::kDockTitle));  // the window class
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    mandra::DockWindow window(options);
    return app.exec();
}
