// The session bus's org.freedesktop.ScreenSaver, served by the launcher while the desktop has no
// screen-saver system of its own, so that players and presentations can keep the saver away.
#pragma once
#include "dock/inhibit_list.h"

namespace mandra {

class InhibitService {
public:
    // Asks for the name on the session bus; nothing happens without a bus or when another
    // program owns the name.
    explicit InhibitService(InhibitList& list);
    ~InhibitService();
    InhibitService(const InhibitService&) = delete;
    InhibitService& operator=(const InhibitService&) = delete;

private:
    InhibitList& list_;
    unsigned owner_id_ = 0;
    unsigned gone_watch_ = 0;
    void* connection_ = nullptr;  // GDBusConnection
    unsigned registrations_[2] = {0, 0};
    friend struct InhibitServiceCallbacks;
};

}  // namespace mandra
