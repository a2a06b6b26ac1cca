/*
 * Answers inhibit calls itself while it owns the bus name, and otherwise asks the desktop's
 * services. Claim registers the objects and requests the name; Release gives it back and forgets
 * the requests. Inhibited asks the bus who owns the name each time and picks its source by that,
 * the request map or the remote services. Inhibit adds to the map and has the caller watched, so
 * that Forget can remove its entries when it leaves. Saver state and idle time come through the
 * hooks.
 */
#include "dock/saver_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace mandra {

namespace {

constexpr int kAskMs = 500;  // a desktop service that does not answer by then is not waited for
constexpr char kObjectPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kShortObjectPath[] = "/ScreenSaver";  // where some programs call it
constexpr uint32_t kIdleInhibitFlag = 8;

// Tests for an owner before a call is made, since a call to an absent name could make the bus
// start that service.
bool Present(const QDBusConnection& bus, const char* service) {
    return bus.interface() != nullptr && bus.interface()->isServiceRegistered(QString::fromLatin1(service)).value();
}

}  // namespace

ScreenSaverService::ScreenSaverService(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
    watcher_.setConnection(QDBusConnection::sessionBus());
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& caller) { Forget(caller); });
}

bool ScreenSaverService::Claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    // The objects stay registered after Release, so a later Claim only has to request the name.
    if (!registered_objects_) {
        const auto options = QDBusConnection::ExportAllSlots;
        registered_objects_ = bus.registerObject(kObjectPath, this, options);
        bus.registerObject(kShortObjectPath, this, options);
    }
    // No place in the queue is taken: with another owner the claim fails at once, and the caller
    // may try again.
    const auto reply = bus.interface()->registerService(QString::fromLatin1(kScreenSaverService),
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::AllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

void ScreenSaverService::Release() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (Owned()) bus.interface()->unregisterService(QString::fromLatin1(kScreenSaverService));
    // Cleared even when the name is already lost, so that a later Claim starts without old
    // requests.
    requests_.clear();
}

bool ScreenSaverService::Owned() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    // Compares the owner with this connection's unique name, so a replacement by another program
    // shows at the next call; with no owner the reply is empty and does not match.
    return bus.interface()->serviceOwner(QString::fromLatin1(kScreenSaverService)).value() == bus.baseService();
}

bool ScreenSaverService::Inhibited(QString* why) const {
    if (Owned()) {
        if (requests_.isEmpty()) return false;
        // The map is sorted by cookie, so first() is the lowest one still held.
        if (why != nullptr) *why = requests_.first().application;
        return true;
    }
    return DesktopInhibits(why);
}

// The desktop's own services: its saver already active, or an idle inhibit it reports.
bool ScreenSaverService::DesktopInhibits(QString* why) const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // An absent service, an error, a timeout and an empty reply all count as no hold. The call
    // blocks the calling thread.
    auto ask = [&](const char* service, const char* path, const char* interface, const char* method,
                   const QVariantList& args) -> bool {
        if (!Present(bus, service)) return false;
        QDBusInterface remote(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface), bus);
        remote.setTimeout(kAskMs);
        const QDBusMessage reply = remote.callWithArgumentList(QDBus::Block, QString::fromLatin1(method), args);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().first().toBool();
    };
    if (ask(kScreenSaverService, kObjectPath, kScreenSaverService, "GetActive", {})) {
        if (why != nullptr) *why = QStringLiteral("the desktop's screen saver");
        return true;
    }
    if (ask("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "IsInhibited",
            {QVariant::fromValue(kIdleInhibitFlag)})) {
        if (why != nullptr) *why = QStringLiteral("the session manager");
        return true;
    }
    if (ask("org.freedesktop.PowerManagement.Inhibit", "/org/freedesktop/PowerManagement/Inhibit",
            "org.freedesktop.PowerManagement.Inhibit", "HasInhibit", {})) {
        if (why != nullptr) *why = QStringLiteral("the power manager");
        return true;
    }
    return false;
}

uint ScreenSaverService::Inhibit(const QString& application, const QString& reason) {
    // message() is meaningful only inside a bus call; a direct call gets an empty caller and no
    // watch.
    const QString caller = calledFromDBus() ? message().service() : QString();
    while (next_cookie_ == 0 || requests_.contains(next_cookie_)) ++next_cookie_;
    const uint cookie = next_cookie_++;
    requests_.insert(cookie, Request{caller, application, reason});
    if (!caller.isEmpty()) watcher_.addWatchedService(caller);
    return cookie;
}

void ScreenSaverService::UnInhibit(uint cookie) {
    const auto it = requests_.find(cookie);
    if (it == requests_.end()) return;
    // Only the program that asked may take its request back.
    if (calledFromDBus() && it->caller != message().service()) return;
    requests_.erase(it);
}

// Calling an empty std::function would throw, so a hook left unset gives false.
bool ScreenSaverService::GetActive() { return hooks_.saver_active && hooks_.saver_active(); }

uint ScreenSaverService::GetActiveTime() { return 0; }

uint ScreenSaverService::GetSessionIdleTime() { return hooks_.idle_seconds ? hooks_.idle_seconds() : 0; }

void ScreenSaverService::SimulateUserActivity() {
    if (hooks_.user_activity) hooks_.user_activity();
}

void ScreenSaverService::Forget(const QString& caller) {
    for (auto it = requests_.begin(); it != requests_.end();) {
        // erase returns the next entry, so removing several requests of one caller skips none.
        it = it->caller == caller ? requests_.erase(it) : std::next(it);
    }
    watcher_.removeWatchedService(caller);
}

}  // namespace mandra
