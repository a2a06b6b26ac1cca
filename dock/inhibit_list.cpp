/*
 * Keeps the inhibit requests in a map by cookie, each with its sender, which decides who may end
 * it and when it is dropped.
 */
#include "dock/inhibit_list.h"

namespace mandra {

uint32_t InhibitList::inhibit(const std::string& sender, const std::string& application) {
    while (next_cookie_ == 0 || requests_.count(next_cookie_) != 0) ++next_cookie_;
    const uint32_t cookie = next_cookie_++;
    requests_[cookie] = Request{sender, application};
    return cookie;
}

bool InhibitList::uninhibit(const std::string& sender, uint32_t cookie) {
    const auto it = requests_.find(cookie);
    if (it == requests_.end() || it->second.sender != sender) return false;
    requests_.erase(it);
    return true;
}

void InhibitList::sender_gone(const std::string& sender) {
    for (auto it = requests_.begin(); it != requests_.end();) {
        it = it->second.sender == sender ? requests_.erase(it) : std::next(it);
    }
}

}  // namespace mandra
