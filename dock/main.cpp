// mandra-dock: the task-bar launcher. A tray icon (and a small window where there is no tray)
// with "Start saver now", "Configure" and "Quit"; when no screen-saver system runs, an idle watch
// that starts the saver after the idle time the user set.
#include <unistd.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "dock/desktop_idle.h"
#include "dock/idle_watch.h"
#include "dock/inhibit_service.h"
#include "platform/launcher_windows.h"
#include "platform/shell_links.h"
#include "store/desktop_folders.h"
#include "store/saver_key.h"

namespace mandra {
namespace {

std::string SaverPath() { return CurrentInstallFolders().system + "/" + kSaverProgramName; }

QIcon DockIcon() {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int r = 14, i = 0; r > 2; r -= 4, ++i) {
        painter.setPen(QPen(QColor::fromHsv(i * 90, 230, 255), 3));
        painter.drawEllipse(QPointF(16, 16), r, r);
    }
    return QIcon(p);
}

class DockWindow : public QWidget {
public:
    DockWindow() {
        setWindowTitle(kLauncherClass);
        setWindowIcon(DockIcon());
        auto* layout = new QVBoxLayout(this);
        auto* start = new QPushButton("Start saver now", this);
        auto* configure = new QPushButton("Configure", this);
        auto* quit = new QPushButton("Quit", this);
        layout->addWidget(start);
        layout->addWidget(configure);
        layout->addWidget(quit);
        connect(start, &QPushButton::clicked, this, [] { StartSaver(); });
        connect(configure, &QPushButton::clicked, this, [] { StartProgram({SaverPath(), "/c"}, false); });
        connect(quit, &QPushButton::clicked, qApp, &QApplication::quit);
    }
    static void StartSaver() { StartProgram({SaverPath(), "/s"}, false); }

protected:
    void closeEvent(QCloseEvent* e) override {
        e->accept();
        qApp->quit();  // a close request (setup, the uninstaller) ends the launcher
    }
};

int32_t IdleTimeout() {
    char text[32] = {};
    if (ReadRegString(kHiveCurrentUser, kDesktopKeyPath, kScreenSaveTimeOutValue, text, sizeof text - 1) != kRegOk) {
        return kDefaultIdleSeconds;
    }
    return std::atoi(text);
}

}  // namespace
}  // namespace mandra

int main(int argc, char** argv) {
    using namespace mandra;
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    DockWindow window;
    window.winId();  // the native window exists (and can be asked to close) even while hidden
    SetLauncherClass(static_cast<uint64_t>(window.winId()));

    QSystemTrayIcon tray(DockIcon());
    QMenu menu;
    menu.addAction("Start saver now", [] { DockWindow::StartSaver(); });
    menu.addAction("Configure", [] { StartProgram({SaverPath(), "/c"}, false); });
    menu.addSeparator();
    menu.addAction("Quit", &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(kLauncherClass);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray.show();
    } else {
        window.show();
    }

    DesktopIdle idle;
    IdleWatch watch;
    // Without a screen-saver system, the requests to keep the desktop awake come to us.
    InhibitList inhibitors;
    std::unique_ptr<InhibitService> service;
    if (idle.ok() && !idle.saver_system_running()) service = std::make_unique<InhibitService>(inhibitors);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        uint64_t idle_ms = 0;
        if (!idle.idle_ms(&idle_ms)) return;
        const bool saver_running =
            StartProgram({"pgrep", "-x", "-u", std::to_string(getuid()), kSaverProgramName}, true) == 0;
        if (inhibitors.any()) idle_ms = 0;  // a player or presentation keeps the desktop awake
        if (ShouldStartSaver(watch, idle_ms, IdleTimeout(), idle.saver_system_running(), saver_running)) {
            DockWindow::StartSaver();
        }
    });
    if (idle.ok()) timer.start(kIdlePollMs);
    const int rc = app.exec();
    return rc;
}
