/*
 * Runs the configuration dialog from start to finish. RunConfiguration() checks for a display
 * server, creates the QApplication, opens the engine's shared block, fills in missing store
 * entries and then blocks in the sheet's exec() until the user leaves it. The file-level report
 * pointers link the plug-in loader's plain function callback to the sheet, and hold values only
 * while the sheet is up. A missing display server or a shared block that does not open ends the
 * run early, with a line on stderr and status 0.
 */
#include "config/open_configuration.h"

#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QTabWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "config/config_sheet.h"
#include "host/startup.h"
#include "host/x11_windows.h"
#include "plugins/loader.h"
#include "run/run_image_services.h"
#include "sound/companion_player.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

// Whole milliseconds from a clock that setting the wall time does not move; 2 s and 345678901 ns
// give 2345.
uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void WriteVersionValues(ProgramVersionValue version) {
    const uint32_t major = version.major, minor = version.minor;
    WriteRegValue(kHiveCurrentUser, kSaverUserKey, "Current Version", kRegNumber, &major, sizeof major);
    WriteRegValue(kHiveCurrentUser, kSaverUserKey, "Build", kRegNumber, &minor, sizeof minor);
}

// QT_QPA_PLATFORM counts as well, since it can choose a Qt platform that needs neither of the two
// servers.
bool DisplayServerGiven() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
}

// Reports when the first page has been painted (for timing the start).
class FirstPaintReporter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            std::fprintf(stderr, "mandra: sheet shown at %llu ms\n", static_cast<unsigned long long>(MonotonicMs()));
            // Taking itself off after the first paint keeps the report to one line.
            watched->removeEventFilter(this);
        }
        // False lets the event go on to the page, which still has to paint itself.
        return false;
    }
};

// Where the plug-in loader reports an export a plug-in lacks while the sheet is open.
QtPrompts* g_report_prompts = nullptr;
QWidget* g_report_owner = nullptr;
void ReportMissingExport(const char* caption, const char* text) {
    if (g_report_prompts != nullptr) g_report_prompts->inform(g_report_owner, Prompt{text, caption, PromptIcon::Warning});
}

// The window given after "/c:" when it exists; the sheet stays above it.
void SetOwner(ConfigSheet& sheet, uint64_t parent) {
    // Window ids given on the command line have an X11 meaning only, so other Qt platforms ignore
    // the parent.
    if (parent == 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    X11Connection x11;
    int32_t w = 0, h = 0;
    // Asking for the size is the test that the window exists, made before Qt wraps the id.
    if (!x11.ok() || !x11.window_size(parent, &w, &h)) return;
    QWindow* owner = QWindow::fromWinId(static_cast<WId>(parent));
    // windowHandle() is null until the native window exists; winId() forces its creation ahead of
    // exec().
    sheet.winId();
    if (owner != nullptr && sheet.windowHandle() != nullptr) sheet.windowHandle()->setTransientParent(owner);
}

}  // namespace

void RegisterPaletteFileClass(const std::string& program_path) {
    // An existing class key, whoever made it, is left as it is.
    if (KeyExists(kHiveClassesRoot, ".PAL")) return;
    CreateKey(kHiveClassesRoot, ".PAL");
    WriteRegString(kHiveClassesRoot, ".PAL\\DefaultIcon", "", program_path + ",3");
}

int RunConfiguration(uint64_t parent, int argc, char** argv) {
    if (!DisplayServerGiven()) {
        // Like a configuration without its shared block: it ends without a window, with 0.
        std::fprintf(stderr, "mandra: no display server (DISPLAY is not set); the configuration dialog needs one\n");
        return 0;
    }
    InstallTolerantX11ErrorHandler();
    const std::string program_path = OwnProgramPath(argc > 0 ? argv[0] : nullptr);
    QApplication app(argc, argv);

    ConfigEngine engine;
    // Common start-up.
    const bool saver_key_existed = SaverKeyExists();
    const ProgramVersionValue version = ProgramVersion();
    // Whether the key existed is read before this call; afterwards the answer would no longer tell
    // load_start_display() how things stood at the start.
    CreateSaverKey();
    std::string error;
    if (!engine.open_shared_block(&error)) {
        std::fprintf(stderr, "mandra: %s\n", error.c_str());
        return 0;
    }
    WriteVersionValues(version);
    engine.load_start_display(saver_key_existed);
    RegisterPaletteFileClass(program_path);
    // The Bitmap page lists the import filters: ours, when the store lists none yet.
    RegisterOwnImportFilters(false);

    QtPrompts prompts;
    ProgramProcesses processes(program_path);
    DesktopHelp help;
    {
        // The inner scope destroys the sheet before engine.close(), as the sheet holds a reference
        // to the engine.
        ConfigSheet sheet(engine, SheetServices{&prompts, &processes, &help});
        SetOwner(sheet, parent);
        g_report_prompts = &prompts;
        g_report_owner = &sheet;
        SetMissingExportReporter(&ReportMissingExport);
        FirstPaintReporter reporter;
        if (std::getenv("MANDRA_REPORT_SHEET_SHOWN") != nullptr) sheet.tabs()->currentWidget()->installEventFilter(&reporter);
        sheet.exec();
        // The callback is withdrawn while the prompts and the sheet still exist, so no report can
        // reach a destroyed owner.
        SetMissingExportReporter(nullptr);
        g_report_prompts = nullptr;
        g_report_owner = nullptr;
    }
    engine.close();
    return 0;
}

}  // namespace mandra
