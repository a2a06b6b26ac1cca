#include "sound/spectrum_frame.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mandra {

namespace {

std::string WithLeadingSlash(std::string name) {
    if (name.empty() || name[0] != '/') name.insert(name.begin(), '/');
    return name;
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

}  // namespace

std::string SharedFrameName() {
    if (const char* env = std::getenv("MANDRA_SHM"); env != nullptr && *env != '\0') return WithLeadingSlash(env);
    return "/MDSAURLSharedFileMappingQZKV." + std::to_string(geteuid());
}

std::string SharedEventName() {
    if (const char* env = std::getenv("MANDRA_SHM"); env != nullptr && *env != '\0') {
        return WithLeadingSlash(std::string(env) + ".event");
    }
    return "/KVQZNewFrameEvent." + std::to_string(geteuid());
}

namespace {

// An object whose last holder removed it between our open and our lock.
bool Removed(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// Opens the block's object and takes the holder's lock: exclusive when nobody else holds it
// (*first), else shared. -1 with errno when the object cannot be opened.
int OpenAndLock(const std::string& name, bool* first) {
    for (int attempt = 0;; ++attempt) {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        *first = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!*first) {
            while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
            }
        }
        if (!Removed(fd) || attempt >= 100) return fd;
        close(fd);
    }
}

}  // namespace

bool OpenSharedFrame(SharedFrameHandle& handle, std::string* error) {
    CloseSharedFrame(handle);
    const std::string name = SharedFrameName();
    bool first = false;
    const int fd = OpenAndLock(name, &first);
    if (fd < 0) {
        SetError(error, "cannot open the shared block " + name + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        SetError(error, "the shared block " + name + " belongs to another user");
        close(fd);
        return false;
    }
    // The first holder (nobody else holds the object) zeroes it; everyone else checks it.
    if (first) {
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, kSpectrumFrameSize) != 0) {
            SetError(error, "cannot size the shared block " + name + ": " + std::strerror(errno));
            close(fd);
            return false;
        }
    } else {
        if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(kSpectrumFrameSize)) {
            SetError(error, "the shared block " + name + " has another size (an incompatible program holds it)");
            close(fd);
            return false;
        }
    }
    void* view = mmap(nullptr, kSpectrumFrameSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        SetError(error, "cannot map the shared block " + name + ": " + std::strerror(errno));
        close(fd);
        return false;
    }
    auto* frame = static_cast<SpectrumFrame*>(view);
    if (first) {
        std::memset(view, 0, kSpectrumFrameSize);
    } else if (frame->block_size.load() != kSpectrumFrameSize || frame->version.load() != kSpectrumFrameVersion) {
        SetError(error, "the shared block " + name + " has version " + std::to_string(frame->version.load()) +
                            " and size " + std::to_string(frame->block_size.load()) + "; this program needs version " +
                            std::to_string(kSpectrumFrameVersion));
        munmap(view, kSpectrumFrameSize);
        close(fd);
        return false;
    }
    frame->block_size.store(kSpectrumFrameSize);
    frame->version.store(kSpectrumFrameVersion);
    if (first) flock(fd, LOCK_SH);  // converts the exclusive lock: others may now join

    const std::string event_name = SharedEventName();
    sem_t* event = sem_open(event_name.c_str(), O_CREAT, 0600, 0);
    handle.frame = frame;
    handle.fd = fd;
    handle.event = event == SEM_FAILED ? nullptr : event;
    handle.name = name;
    handle.event_name = event_name;
    return true;
}

void CloseSharedFrame(SharedFrameHandle& handle) {
    if (handle.event != nullptr) sem_close(static_cast<sem_t*>(handle.event));
    if (handle.frame != nullptr) munmap(handle.frame, kSpectrumFrameSize);
    if (handle.fd >= 0) {
        // The last holder out removes the block and its event; an opener racing with this finds
        // the object removed once it holds its lock, and opens a new one.
        // The event goes first: an opener can only reach a new block after the old one is gone,
        // and then makes a new event too.
        if (flock(handle.fd, LOCK_EX | LOCK_NB) == 0 && !handle.name.empty()) {
            if (!handle.event_name.empty()) sem_unlink(handle.event_name.c_str());
            shm_unlink(handle.name.c_str());
        }
        close(handle.fd);  // releases the lock
    }
    handle = SharedFrameHandle{};
}

}  // namespace mandra
