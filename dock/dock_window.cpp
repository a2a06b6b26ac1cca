/*
 * Two timers drive the window. One asks every 30 seconds, on a worker thread, whether a desktop
 * saver system runs; the other fires every 500 ms and collects that answer, claims or gives up the
 * bus service, compares the idle time with the stored threshold and may start the saver. No
 * automatic start happens before the first answer is in. Started programs are kept as process ids,
 * which SaverRunning reaps as it tests for a live saver. Buttons, tray menu and watch share the
 * same start path.
 */
#include "dock/dock_window.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <QApplication>
#include <QCloseEvent>
#include <QConicalGradient>
#include <QInputDialog>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dock/idle_watch.h"
#include "setup/saver_systems/saver_systems.h"

extern char** environ;

namespace mandra {

namespace {

constexpr int kSystemsCheckMs = 30000;

// Counts from a clock that setting the date does not move, so differences stay true: 12 s and
// 345678901 ns give 12345 ms.
qint64 MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

QIcon DockIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QConicalGradient rays(32, 32, 0);
    const QColor colours[] = {QColor(230, 40, 90), QColor(250, 180, 30), QColor(40, 200, 120), QColor(40, 120, 240),
                              QColor(170, 60, 220), QColor(230, 40, 90)};
    // Six colours sit at 0, 0.2, 0.4, 0.6, 0.8 and 1; the last equals the first, so the circle
    // closes without a seam.
    for (int i = 0; i < 6; ++i) rays.setColorAt(i / 5.0, colours[i]);
    p.setPen(Qt::NoPen);
    p.setBrush(rays);
    p.drawEllipse(2, 2, 60, 60);
    p.setBrush(QColor(20, 10, 40));
    p.drawEllipse(22, 22, 20, 20);
    return QIcon(pixmap);
}

}  // namespace

// The hooks capture this and run later, when a bus caller asks; 59999 ms idle is reported as 59
// seconds.
DockWindow::DockWindow(DockOptions options)
    : options_(std::move(options)),
      service_(ScreenSaverService::Hooks{[this] { return SaverRunning(); }, [this] { return IdleMs() / 1000; },
                                         [this] {
                                             activity_at_ms_ = MonotonicMs();
                                             idle_clock_.Reset();
                                         }}) {
    setWindowTitle(QString::fromLatin1(kDockTitle));
    setWindowIcon(DockIcon());
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(tr("Looking for a screen-saver system..."), this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto add = [&](const QString& text, void (DockWindow::*action)()) {
        auto* button = new QPushButton(text, this);
        connect(button, &QPushButton::clicked, this, action);
        layout->addWidget(button);
        return button;
    };
    add(tr("Start saver now"), &DockWindow::StartSaver);
    add(tr("Configure"), &DockWindow::Configure);
    add(tr("Idle time..."), &DockWindow::ChooseIdleTime);
    auto* quit = new QPushButton(tr("Quit"), this);
    connect(quit, &QPushButton::clicked, qApp, &QApplication::quit);
    layout->addWidget(quit);
    setFixedWidth(280);

    menu_ = new QMenu(this);
    menu_->addAction(tr("Start saver now"), this, &DockWindow::StartSaver);
    menu_->addAction(tr("Configure"), this, &DockWindow::Configure);
    menu_->addAction(tr("Idle time..."), this, &DockWindow::ChooseIdleTime);
    menu_->addSeparator();
    menu_->addAction(tr("Quit"), qApp, &QApplication::quit);

    if (!options_.window && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(DockIcon(), this);
        tray_->setToolTip(QString::fromLatin1(kDockTitle));
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger) StartSaver();
        });
        tray_->show();
        winId();  // the window exists, hidden, so that setup and the uninstaller find and close it
    } else {
        show();
    }

    connect(&look_timer_, &QTimer::timeout, this, &DockWindow::Look);
    look_timer_.start(static_cast<int>(kIdlePollMs));
    connect(&systems_timer_, &QTimer::timeout, this, &DockWindow::CheckSaverSystems);
    systems_timer_.start(kSystemsCheckMs);
    CheckSaverSystems();
}

DockWindow::~DockWindow() {
    if (systems_check_.valid()) systems_check_.wait();
    service_.Release();
}

// The saver is the dock's business only: a running one from here counts as this stretch's.
void DockWindow::StartSaver() { Spawn({options_.saver_path, "/s"}, true); }

void DockWindow::Configure() { Spawn({options_.saver_path, "/c"}, false); }

void DockWindow::ChooseIdleTime() {
    bool ok = false;
    // The stored seconds show as whole minutes, 600 as 10, with 86400 / 60 = 1440 as the upper
    // limit. Cancel leaves ok false and the stored time untouched.
    const int minutes = QInputDialog::getInt(
        this, QString::fromLatin1(kDockTitle), tr("Start the saver after this many minutes without input (0: never):"),
        ReadIdleSeconds() / 60, 0, kLongestIdleSeconds / 60, 1, &ok);
    if (ok) WriteIdleSeconds(minutes * 60);
    Look();
}

void DockWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // main turns off quitting with the last window, so closing has to end the program itself.
    QApplication::quit();
}

void DockWindow::CheckSaverSystems() {
    // The future stays valid until Look calls get(), so a slow check is never doubled by the next
    // tick.
    if (!systems_check_.valid()) systems_check_ = std::async(std::launch::async, SaverProgramSystemRunning);
}

void DockWindow::ShowStatus(const QString& text) {
    if (status_->text() != text) status_->setText(text);
    if (tray_ != nullptr) tray_->setToolTip(QString::fromLatin1(kDockTitle) + "\n" + text);
}

bool DockWindow::SaverRunning() {
    for (auto it = children_.begin(); it != children_.end();) {
        int status = 0;
        // WNOHANG returns 0 for a child still running. ECHILD means there is no such child left to
        // wait for, so its id goes too; a kept id could later belong to another process.
        const pid_t r = waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD)) {
            if (*it == saver_pid_) saver_pid_ = -1;
            it = children_.erase(it);
        } else {
            ++it;
        }
    }
    return saver_pid_ > 0;
}

uint32_t DockWindow::IdleMs() {
    uint32_t idle = idle_clock_.IdleMs();
    // A reported activity counts as input: with 700000 ms idle and a report 20000 ms ago, the
    // result is 20000.
    if (activity_at_ms_ > 0) idle = std::min<uint32_t>(idle, static_cast<uint32_t>(MonotonicMs() - activity_at_ms_));
    return idle;
}

void DockWindow::Look() {
    const bool saver_running = SaverRunning();
    // A wait of zero only polls, so the window does not block on the check; get() then empties the
    // future and allows the next one.
    if (systems_check_.valid() && systems_check_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        system_running_ = systems_check_.get();
        systems_known_ = true;
        if (!system_running_ && !service_.Owned()) service_.Claim();
        if (system_running_ && service_.Owned()) service_.Release();
    }
    if (!systems_known_) return;
    if (system_running_) {
        ShowStatus(tr("The desktop's screen-saver system runs the saver: the idle watch rests."));
        return;
    }
    if (!idle_clock_.available()) {
        ShowStatus(tr("The X server tells no idle time: the idle watch is off."));
        return;
    }
    const int32_t seconds = ReadIdleSeconds();
    const uint32_t threshold = static_cast<uint32_t>(seconds) * 1000u;
    const uint32_t idle = IdleMs();
    // A saver started by hand also counts, and started_ keeps the mark after the saver ends until
    // idle falls below the threshold.
    const bool already = started_ || saver_running;
    QString why;
    // The inhibit query comes last because it can block on bus calls; it is made only when a start
    // is due.
    const bool inhibited = threshold > 0 && idle >= threshold && !already && service_.Inhibited(&why);
    const IdleStep step = NextIdleStep(idle, threshold, inhibited, already);
    started_ = step.started;
    if (step.start_saver) StartSaver();

    if (seconds == 0) {
        ShowStatus(tr("The idle watch is off (idle time 0)."));
    } else if (inhibited) {
        ShowStatus(tr("Held off by %1.").arg(why.isEmpty() ? tr("a program") : why));
    } else {
        // 600 reads as 10 minutes, 60 as 1 minute and 90 as 90 seconds.
        const bool minutes = seconds % 60 == 0;
        const int count = minutes ? seconds / 60 : seconds;
        const QString after = QString::number(count) + " " +
                              (minutes ? (count == 1 ? tr("minute") : tr("minutes")) : (count == 1 ? tr("second") : tr("seconds")));
        ShowStatus(tr("Starts the saver after %1 without input.").arg(after));
    }
}

void DockWindow::Spawn(const std::vector<std::string>& args, bool is_saver) {
    if (is_saver && SaverRunning()) return;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    // argv points into copy, which must stay unchanged until the spawn returns.
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    // A blocked or ignored signal would carry over into the new program, so it gets an empty mask
    // and the default action for these two.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A session of its own: the saver outlives a launcher that quits.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // Searches PATH when the name has no slash; failure comes back as an error number, not in
    // errno.
    const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        ShowStatus(tr("%1 could not be started: %2").arg(QString::fromStdString(args[0]), QString::fromLocal8Bit(strerror(rc))));
        return;
    }
    children_.push_back(pid);
    if (is_saver) saver_pid_ = pid;
}

}  // namespace mandra
