/*
 * Replaces a file by writing a temporary beside it, flushing that to disk, renaming it over the
 * target and then flushing the folder. Before writing, it clears temporaries whose writers have
 * died, which it recognises by the process number in their names. The code that builds those names
 * and the code that parses them must therefore change together. A serial number shared by the
 * whole process keeps concurrent writers apart.
 */
#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace mandra {

namespace {

constexpr size_t kMaxEntryName = 255;  // bytes of one folder entry
constexpr char kTemporaryEnd[] = ".tmp";

// Shared by all threads, so two writers of the same path in one process get different names. The
// process number separates writers in different processes.
std::atomic<unsigned> g_serial{0};

// "a" gives "." and "a", "/a" gives "/" and "a", and "x/y" gives "x" and "y". A path ending in a
// slash gives an empty name.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The part of every temporary name of path before the writer's number: "." + the name, cut so
// that the longest number still fits.
std::string TemporaryStem(const std::string& name) {
    // "." + stem + "." + pid (10 digits at most) + "-" + serial (10) + ".tmp"
    constexpr size_t kFixed = 1 + 1 + 10 + 1 + 10 + sizeof kTemporaryEnd - 1;
    // The fixed parts take 27 bytes, which leaves 228 for the name. Long names that agree in their
    // first 228 bytes share a stem, so cleaning up for one also covers dead writers of the other.
    return "." + name.substr(0, kMaxEntryName - kFixed) + ".";
}

bool AllDigits(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

// The writer's process number of a temporary of ours ("<stem><pid>-<n>.tmp", or the older
// "<name>.tmp.<pid>"), or -1 when entry is not one.
long TemporaryOwner(const std::string& entry, const std::string& stem, const std::string& old_prefix) {
    std::string digits;
    // With stem ".a." the entry ".a.12-3.tmp" has its dash at 5 and its end at 7, so the owner is
    // 12. The strict length test rules out an entry with nothing between stem and ending.
    if (entry.size() > stem.size() + sizeof kTemporaryEnd - 1 && entry.compare(0, stem.size(), stem) == 0 &&
        entry.compare(entry.size() - 4, 4, kTemporaryEnd) == 0) {
        const size_t end = entry.size() - 4;
        const size_t dash = entry.find('-', stem.size());
        if (dash == std::string::npos || dash >= end || !AllDigits(entry, stem.size(), dash) ||
            !AllDigits(entry, dash + 1, end)) {
            return -1;
        }
        digits = entry.substr(stem.size(), dash - stem.size());
    } else if (entry.size() > old_prefix.size() && entry.compare(0, old_prefix.size(), old_prefix) == 0 &&
               AllDigits(entry, old_prefix.size(), entry.size())) {
        digits = entry.substr(old_prefix.size());
    } else {
        return -1;
    }
    // A process number has at most ten digits in our names; a longer one marks a foreign file,
    // which is left alone.
    if (digits.size() > 10) return -1;
    return std::stol(digits);
}

bool ProcessRuns(long pid) {
    if (pid <= 0) return true;  // not a number we can check: leave it
    // Signal 0 delivers nothing and just tests for existence. Errors other than ESRCH, such as
    // EPERM for another user's process, count as running, so a doubtful file is kept.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Takes err as an argument because the callers' cleanup may change errno before the message is
// built. Returns false so that a caller can return the call itself.
bool Fail(std::string* error, const std::string& what, const std::string& path, int err) {
    if (error) *error = what + " " + path + ": " + std::strerror(err);
    return false;
}

bool WriteAll(int fd, const std::string& bytes, int* err) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // Interrupted before anything was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = errno;
            return false;
        }
        // No progress and no errno: reported as an I/O error, since retrying could loop forever.
        if (n == 0) {
            *err = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void IgnoreFileSizeSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) != 0) return;
        // Just the default action, which ends the process, is replaced; a handler installed by the
        // host program stays.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGXFSZ, &ignore, nullptr);
        }
    });
}

std::string AtomicTemporaryName(const std::string& path, long pid, unsigned serial) {
    std::string folder, name;
    SplitPath(path, &folder, &name);
    return JoinPath(folder, TemporaryStem(name) + std::to_string(pid) + "-" + std::to_string(serial) +
                                kTemporaryEnd);
}

int RemoveStaleTemporaries(const std::string& path) {
    std::string folder, name;
    SplitPath(path, &folder, &name);
    const std::string stem = TemporaryStem(name);
    const std::string old_prefix = name + ".tmp.";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    const long self = static_cast<long>(::getpid());
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        const long owner = TemporaryOwner(entry, stem, old_prefix);
        // Files of this very process are skipped because another thread may be writing one now.
        if (owner < 0 || owner == self || ProcessRuns(owner)) continue;
        if (::unlink(JoinPath(folder, entry).c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

// The result is a new file: it gets mode, reduced by the umask, and does not inherit the old
// file's permissions.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode, std::string* error) {
    IgnoreFileSizeSignal();
    RemoveStaleTemporaries(path);
    const long pid = static_cast<long>(::getpid());
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = AtomicTemporaryName(path, pid, g_serial.fetch_add(1));
        // O_EXCL makes creation fail if the name exists, so a file belonging to someone else is
        // never opened. That case moves on to the next serial; other errors end the attempt at
        // once.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return Fail(error, "cannot write", path, errno);
    }
    if (fd < 0) return Fail(error, "cannot write", path, EEXIST);
    int err = 0;
    bool ok = WriteAll(fd, bytes, &err);
    // The data must be on disk before the rename, or a crash could leave the final name pointing
    // at incomplete contents.
    if (ok && ::fsync(fd) != 0) {
        err = errno;
        ok = false;
    }
    // The descriptor is closed even after a failure, but a close error is recorded only if no
    // earlier error would be hidden by it.
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return Fail(error, "cannot write", path, err);
    }
    // Both names are in one folder, so the rename swaps the file in a single step and readers see
    // the old or the new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        ::unlink(temp.c_str());
        return Fail(error, "cannot replace", path, err);
    }
    std::string folder, name;
    SplitPath(path, &folder, &name);
    // Makes the rename itself durable. Failure here is not reported, as the new file is already in
    // place.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace mandra
