// A desktop's own screen-saver service, as the launcher's tests play it: it answers GetActive.
#pragma once
#include <QObject>

namespace mandra {

class FakeDesktopSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    bool active = true;

public Q_SLOTS:
    bool GetActive() { return active; }
};

}  // namespace mandra
