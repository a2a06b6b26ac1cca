// The launcher's window: the tray icon with its menu, or a small window where no tray is, and the
// idle watch behind them.
#pragma once
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "dock/saver_bus.h"
#include "dock/x_idle.h"

namespace mandra {

// The launcher's window title and class (WM_CLASS), which setup and the uninstaller close.
constexpr char kDockTitle[] = "SS Dock v3.0";

struct DockOptions {
    std::string saver_path;  // the saver program the launcher starts
    bool window = false;     // the small window even where a tray is
};

class DockWindow : public QWidget {
    Q_OBJECT

public:
    explicit DockWindow(DockOptions options);
    ~DockWindow() override;

    void StartSaver();
    void Configure();
    void ChooseIdleTime();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Look();
    void CheckSaverSystems();
    void ShowStatus(const QString& text);
    bool SaverRunning();
    uint32_t IdleMs();
    void Spawn(const std::vector<std::string>& args, bool is_saver);

    DockOptions options_;
    QLabel* status_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer look_timer_, systems_timer_;
    XIdleClock idle_clock_;
    ScreenSaverService service_;
    std::future<bool> systems_check_;
    bool system_running_ = false;
    bool systems_known_ = false;
    bool started_ = false;
    int saver_pid_ = -1;
    std::vector<int> children_;
    qint64 activity_at_ms_ = 0;  // a program's last reported user activity (monotonic ms)
};

}  // namespace mandra
