// Requests to keep the desktop awake (org.freedesktop.ScreenSaver Inhibit / UnInhibit), held by
// the launcher when no screen-saver system of the desktop takes them.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace mandra {

class InhibitList {
public:
    // A new request of sender; its cookie (never 0).
    uint32_t inhibit(const std::string& sender, const std::string& application);
    // Ends a request; only its own sender may end it. False when there is no such request.
    bool uninhibit(const std::string& sender, uint32_t cookie);
    // A sender that left the bus leaves no request behind.
    void sender_gone(const std::string& sender);
    bool any() const { return !requests_.empty(); }

private:
    struct Request {
        std::string sender, application;
    };
    std::map<uint32_t, Request> requests_;
    uint32_t next_cookie_ = 1;
};

}  // namespace mandra
