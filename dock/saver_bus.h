// The launcher on the session bus. While it watches for idle time, it answers the desktop's
// screen-saver service org.freedesktop.ScreenSaver, where players and browsers ask that the saver
// be held off (Inhibit, UnInhibit); a caller's requests end when it leaves the bus. When another
// program owns the service (a desktop's own), the launcher asks it instead.
#pragma once
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QMap>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

namespace mandra {

constexpr char kScreenSaverService[] = "org.freedesktop.ScreenSaver";

class ScreenSaverService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    struct Hooks {
        std::function<bool()> saver_active;   // the saver this launcher started runs
        std::function<uint32_t()> idle_seconds;
        std::function<void()> user_activity;  // a program reports activity
    };
    explicit ScreenSaverService(Hooks hooks, QObject* parent = nullptr);

    // Takes the service on the session bus when nobody has it (another owner may replace us).
    bool Claim();
    void Release();
    bool Owned() const;
    // Whether a program holds an inhibit request: ours when we own the service, else what the
    // desktop's services report. why (may be nullptr) names the first holder.
    bool Inhibited(QString* why) const;

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);
    bool GetActive();
    uint GetActiveTime();
    uint GetSessionIdleTime();
    void SimulateUserActivity();

private:
    void Forget(const QString& caller);
    bool DesktopInhibits(QString* why) const;

    struct Request {
        QString caller, application, reason;
    };
    Hooks hooks_;
    QMap<uint, Request> requests_;
    uint next_cookie_ = 1;
    QDBusServiceWatcher watcher_;
    bool registered_objects_ = false;
};

}  // namespace mandra
