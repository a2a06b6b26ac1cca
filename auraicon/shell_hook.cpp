/*
 * Shares two 32-bit handles between processes through POSIX shared memory and turns media key
 * events into one-way D-Bus calls. Storing and loading both go through one process-wide view,
 * opened on first use and reopened when the object's name changes. ShellHookProc loads the handles
 * afresh for each event, so a store by another process counts from the next key on. Without a view
 * a load gives zeros, and a zero window means that nothing is posted.
 */
#include "auraicon/shell_hook.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "sound/player_bus.h"

namespace mandra {

namespace {

struct HookData {
    std::atomic<uint32_t> window;
    std::atomic<uint32_t> hook;
};
// An atomic that needs a lock would keep that lock in private memory, where other processes could
// not see it.
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// This process's view of the shared object; it lives while any process holds a view (each
// holds a shared lock; the first one, which can lock it alone, zeroes it).
class HookView {
public:
    ~HookView() { Close(); }

    // The name is worked out on each call, so a changed MANDRA_SHM leads to another object. A
    // failed Open leaves data_ null, and the next call tries again.
    HookData* Get() {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string name = HookDataName();
        if (data_ != nullptr && name == name_) return data_;
        Close();
        Open(name);
        return data_;
    }

private:
    void Open(const std::string& name) {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {  // another user's object is refused
            close(fd);
            return;
        }
        const bool first = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (first) {
            // Shrinking to nothing first drops what earlier processes left; growing again gives
            // zero bytes.
            if (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(HookData)) != 0) {
                close(fd);
                return;
            }
        } else {
            // Blocks until the first process has set the size and gone down to a shared lock, or
            // has given up; a signal only repeats the wait.
            while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
            }
            // The size can be wrong when the first process failed to set it; touching a mapping
            // beyond the object's end would raise SIGBUS.
            if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(HookData))) {
                close(fd);
                return;
            }
        }
        void* view = mmap(nullptr, sizeof(HookData), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            close(fd);
            return;
        }
        if (first) flock(fd, LOCK_SH);
        fd_ = fd;
        name_ = name;
        data_ = static_cast<HookData*>(view);  // zero-filled when new
    }
    void Close() {
        if (data_ != nullptr) munmap(data_, sizeof(HookData));
        if (fd_ >= 0) close(fd_);
        data_ = nullptr;
        fd_ = -1;
        name_.clear();
    }

    std::mutex mutex_;
    std::string name_;
    // Kept open for its lock alone, as the mapping would outlive it. Closing it early would let a
    // newcomer lock the object alone and zero it.
    int fd_ = -1;
    HookData* data_ = nullptr;
};

HookView& View() {
    static HookView view;
    return view;
}

}  // namespace

std::string HookDataName() {
    // An empty variable counts as unset. Both "x" and "/x" give "/x.hook".
    if (const char* env = std::getenv("MANDRA_SHM"); env != nullptr && *env != '\0') {
        std::string name = std::string(env) + ".hook";
        if (name[0] != '/') name.insert(name.begin(), '/');
        return name;
    }
    return "/MDSAuraIconHookData." + std::to_string(geteuid());
}

bool StoreHookHandles(uint32_t window, uint32_t hook) {
    HookData* data = View().Get();
    if (data == nullptr) return false;
    data->window.store(window);
    data->hook.store(hook);
    return true;
}

void LoadHookHandles(uint32_t* window, uint32_t* hook) {
    HookData* data = View().Get();
    *window = data != nullptr ? data->window.load() : 0;
    *hook = data != nullptr ? data->hook.load() : 0;
}

bool PostAppCommand(uint32_t window, uintptr_t wparam, intptr_t lparam) {
    if (window == 0) return false;
    // The bus connection is kept for the life of the process: a message is still on its way when
    // the call returns, and a connection released too early would drop it.
    static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    const std::string name = PlayerBusName(window);
    GDBusMessage* message =
        g_dbus_message_new_method_call(name.c_str(), kPlayerObjectPath, kPlayerCommandInterface, kPlayerCommandMethod);
    // Only the low 32 bits of each argument travel. The message takes over the floating variant,
    // so just the message needs an unref.
    g_dbus_message_set_body(message, g_variant_new("(uu)", static_cast<guint32>(wparam), static_cast<guint32>(lparam)));
    g_dbus_message_set_flags(message, static_cast<GDBusMessageFlags>(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED |
                                                                     G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
    // True means queued for sending, not received by the player.
    const bool sent = g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(message);
    return sent;
}

intptr_t CallNextHook(uint32_t, int32_t, uintptr_t, intptr_t) { return 0; }

intptr_t ShellHookProc(int32_t code, uintptr_t wparam, intptr_t lparam) {
    uint32_t window = 0, hook = 0;
    LoadHookHandles(&window, &hook);
    const uint32_t command = AppCommandOf(lparam);
    if (code == kHshellAppCommand && command >= kAppCommandVolumeMute && command <= kAppCommandPlayPause) {
        if (window != 0) PostAppCommand(window, wparam, lparam);
        return 1;
    }
    return CallNextHook(hook, code, wparam, lparam);
}

}  // namespace mandra
