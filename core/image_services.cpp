/*
 * Keeps one process-wide set of picture callbacks behind a mutex. Installing replaces the whole
 * set, and reading hands out a copy, so callbacks run after the lock is released.
 */
#include "core/image_services.h"

#include <cstdlib>
#include <mutex>

namespace mandra {

namespace {

std::mutex& ServicesLock() {
    static std::mutex lock;
    return lock;
}

ImageServices& Services() {
    static ImageServices services;
    return services;
}

}  // namespace

void SetImageServices(ImageServices services) {
    std::lock_guard<std::mutex> hold(ServicesLock());
    Services() = std::move(services);
}

ImageServices GetImageServices() {
    std::lock_guard<std::mutex> hold(ServicesLock());
    ImageServices s = Services();
    // The fallback goes into the copy only; the stored set stays unfilled. With neither variable
    // set it yields "/Pictures".
    if (!s.pictures_folder) {
        s.pictures_folder = [] {
            const char* mandra_home = std::getenv("MANDRA_HOME");
            const char* home = mandra_home != nullptr && *mandra_home != '\0' ? mandra_home : std::getenv("HOME");
            return std::string(home != nullptr ? home : "") + "/Pictures";
        };
    }
    return s;
}

}  // namespace mandra
