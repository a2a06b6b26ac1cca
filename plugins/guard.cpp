/*
 * Runs plug-in code so that a fault, an escaping exception or an endless call can end as a
 * GuardOutcome. RunGuarded installs the handlers once, prepares the thread, takes a watch slot and
 * sets a landing point; OnFault, OnWatch and PlugInSafePoint jump back to it. A detached watchdog
 * scans the slots under the watch lock and signals the threads whose calls are overdue. The
 * thread-local t_frame names the innermost landing point, and t_inside, cleared before each jump,
 * says whether jumping is allowed.
 */
#include "plugins/guard.h"

#include "plugins/draw_hooks.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace mandra {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kTimeoutLanding = 1000;  // not a signal number
// Also the interval at which an overdue call is signalled again.
constexpr uint32_t kWatchPeriodMs = 10;
constexpr size_t kAltStackBytes = 64 * 1024;
constexpr int kWatchSlots = 16;

// A function because SIGRTMIN is not a compile-time constant in glibc.
int WatchSignal() { return SIGRTMIN + 7; }

// One guarded call as the watchdog sees it. Written under the watch lock.
struct WatchSlot {
    bool used = false;
    pthread_t thread{};
    SteadyClock::time_point start;
    const std::atomic<int32_t>* running = nullptr;
    bool stop_noted = false;
    SteadyClock::time_point stop_seen;
    bool signalled = false;
    SteadyClock::time_point first_signal;
    std::atomic<int32_t> overdue{0};  // read by the signal handler: a signal is meant for this call
    // Atomic, like overdue, because the signal handler reads it and cannot take the watch lock.
    std::atomic<int32_t> force{0};
};

// Never destroyed: the watchdog may still look at it while the process exits.
struct WatchState {
    std::mutex lock;
    WatchSlot slots[kWatchSlots];
    // The handlers found at installation, indexed by signal number; OnFault puts them back for
    // faults that are not a plug-in's.
    struct sigaction previous[NSIG] = {};
};
WatchState& Watch() {
    static WatchState* state = new WatchState;
    return *state;
}

struct GuardFrame {
    sigjmp_buf landing;
    const PlugInCode* code = nullptr;
    WatchSlot* slot = nullptr;
    // The guarded call this one is nested in on the same thread, restored when this one ends.
    GuardFrame* outer = nullptr;
};

thread_local GuardFrame* t_frame = nullptr;
thread_local volatile sig_atomic_t t_inside = 0;
// The watchdog asked to end the call while the thread was in the host's code (the drawing library,
// a callback): the next safe point ends it.
thread_local volatile sig_atomic_t t_pending = 0;

uintptr_t InterruptedPc(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    // No code range holds address 0, so on other processors a call ends at a safe point or by
    // force.
    return 0;
#endif
}

bool InCode(const PlugInCode* code, uintptr_t pc) {
    for (int i = 0; i < code->count; ++i) {
        if (pc >= code->lo[i] && pc < code->hi[i]) return true;
    }
    return false;
}

// Lands only while guarded code runs. Otherwise it restores the earlier handler and returns, so
// the faulting instruction runs again and meets that handler.
void OnFault(int sig, siginfo_t* info, void*) {
    GuardFrame* f = t_frame;
    if (t_inside && f != nullptr) {
        t_inside = 0;
        siglongjmp(f->landing, sig);
    }
    // Not a plug-in's fault: as if no handler had been installed.
    sigaction(sig, &Watch().previous[sig], nullptr);
    if (info->si_code <= 0) raise(sig);  // sent rather than caused: deliver it again
}

void OnWatch(int, siginfo_t*, void* context) {
    GuardFrame* f = t_frame;
    if (!t_inside || f == nullptr || f->code == nullptr || f->slot == nullptr) return;
    if (f->slot->overdue.load(std::memory_order_relaxed) == 0) return;  // one left over from an earlier call
    const bool forced = f->slot->force.load(std::memory_order_relaxed) != 0;
    if (forced || InCode(f->code, InterruptedPc(context))) {
        t_inside = 0;
        siglongjmp(f->landing, kTimeoutLanding);
    }
    t_pending = 1;
}

uint32_t MsBetween(SteadyClock::time_point a, SteadyClock::time_point b) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

void WatchOnce(WatchState& w) {
    const auto now = SteadyClock::now();
    std::lock_guard<std::mutex> hold(w.lock);
    for (WatchSlot& s : w.slots) {
        if (!s.used) continue;
        // stop_seen is when the watchdog first saw the flag cleared, so the grace starts at that
        // scan.
        if (!s.stop_noted && s.running != nullptr && s.running->load(std::memory_order_relaxed) == 0) {
            s.stop_noted = true;
            s.stop_seen = now;
        }
        // If running is cleared 200 ms into a call, the call is overdue a little after 700 ms
        // instead of 3000, and is forced about 1000 ms after that.
        const bool overdue = MsBetween(s.start, now) > kPlugInCallLimitMs ||
                             (s.stop_noted && MsBetween(s.stop_seen, now) > kPlugInStopGraceMs);
        if (!overdue) continue;
        if (!s.signalled) {
            s.signalled = true;
            s.first_signal = now;
            // Must be set before the signal goes out, since OnWatch ignores a signal while this is
            // 0.
            s.overdue.store(1, std::memory_order_relaxed);
        }
        if (MsBetween(s.first_signal, now) > kPlugInForceAfterMs) s.force.store(1, std::memory_order_relaxed);
        // Sent with the lock held: the thread needs the same lock to release its slot, so it
        // cannot have ended and its id is still valid.
        pthread_kill(s.thread, WatchSignal());
    }
}

void WatchdogThread() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, WatchSignal());
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    pthread_setname_np(pthread_self(), "plugin-watch");
    WatchState& w = Watch();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWatchPeriodMs));
        WatchOnce(w);
    }
}

void InstallOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        WatchState& w = Watch();
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sa.sa_sigaction = OnFault;
        for (int sig : kFaultSignals) sigaction(sig, &sa, &w.previous[sig]);
        // SA_RESTART lets many system calls resume after a watch signal that does not land the
        // call.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sa.sa_sigaction = OnWatch;
        sigaction(WatchSignal(), &sa, &w.previous[WatchSignal()]);
        mandra_host_set_safe_point(PlugInSafePoint);
        std::thread(WatchdogThread).detach();
    });
}

// A stack of its own for the handler on every guarded thread, so that a plug-in that overflows
// its stack still lands.
struct AltStack {
    void* memory = nullptr;
    AltStack() {
        memory = std::malloc(kAltStackBytes);
        // Without this memory the thread goes on with its ordinary stack, and the destructor has
        // nothing to undo.
        if (memory == nullptr) return;
        stack_t st{};
        st.ss_sp = memory;
        st.ss_size = kAltStackBytes;
        if (sigaltstack(&st, nullptr) != 0) {
            std::free(memory);
            memory = nullptr;
        }
    }
    ~AltStack() {
        if (memory == nullptr) return;
        stack_t st{};
        // The stack must be switched off before it is freed, or a later signal would run on freed
        // memory.
        st.ss_flags = SS_DISABLE;
        sigaltstack(&st, nullptr);
        std::free(memory);
    }
};

void PrepareThread() {
    thread_local AltStack alt;
    thread_local bool unblocked = false;
    if (!unblocked) {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kFaultSignals) sigaddset(&set, sig);
        sigaddset(&set, WatchSignal());
        // A thread inherits its creator's signal mask; with the watch signal blocked, OnWatch
        // would not run here.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        unblocked = true;
    }
}

WatchSlot* TakeSlot(const std::atomic<int32_t>* running) {
    WatchState& w = Watch();
    std::lock_guard<std::mutex> hold(w.lock);
    for (WatchSlot& s : w.slots) {
        if (s.used) continue;
        s.used = true;
        s.thread = pthread_self();
        s.start = SteadyClock::now();
        s.running = running;
        // The two time points need no reset, as each is read only after its flag has been set
        // again.
        s.stop_noted = false;
        s.signalled = false;
        s.overdue.store(0, std::memory_order_relaxed);
        s.force.store(0, std::memory_order_relaxed);
        return &s;
    }
    return nullptr;  // more guarded threads than slots: that call goes unwatched
}

void ReleaseSlot(WatchSlot* s) {
    if (s == nullptr) return;
    std::lock_guard<std::mutex> hold(Watch().lock);
    s->used = false;
}

struct PhdrSearch {
    uintptr_t base;
    const char* name;
    PlugInCode* code;
};

int CollectCode(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<PhdrSearch*>(data);
    // Returning 0 moves on to the next library; the 1 after a match ends the walk.
    if (info->dlpi_addr != search->base || info->dlpi_name == nullptr ||
        std::strcmp(info->dlpi_name, search->name) != 0) {
        return 0;
    }
    for (int i = 0; i < info->dlpi_phnum && search->code->count < kCodeRanges; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
        const int k = search->code->count++;
        search->code->lo[k] = info->dlpi_addr + ph.p_vaddr;
        // The end is exclusive: a segment at offset 0x1000 with size 0x2000 covers base + 0x1000
        // up to, but not including, base + 0x3000.
        search->code->hi[k] = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
    }
    return 1;
}

}  // namespace

bool FindPlugInCode(void* handle, PlugInCode* code) {
    *code = PlugInCode{};
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
    PhdrSearch search{static_cast<uintptr_t>(map->l_addr), map->l_name, code};
    dl_iterate_phdr(CollectCode, &search);
    return code->count > 0;
}

GuardOutcome RunGuarded(void (*body)(void*), void* arg, const PlugInCode* code, const std::atomic<int32_t>* running) {
    InstallOnce();
    PrepareThread();
    GuardFrame frame;
    frame.code = code;
    frame.outer = t_frame;
    frame.slot = code != nullptr ? TakeSlot(running) : nullptr;
    // The 1 saves the signal mask. A jump out of a handler leaves with that signal blocked, and
    // restoring the mask lets the next one be caught.
    const int landed = sigsetjmp(frame.landing, 1);
    // Declared after the landing point, so a jump back starts with a fresh outcome.
    GuardOutcome outcome;
    if (landed == 0) {
        t_pending = 0;
        t_frame = &frame;
        t_inside = 1;
        try {
            body(arg);
        } catch (...) {
            outcome.end = CallEnd::Thrown;
        }
        t_inside = 0;
    } else {
        // The landing value is either the timeout mark or the signal number itself, so SIGSEGV
        // arrives as a Fault carrying SIGSEGV.
        outcome.end = landed == kTimeoutLanding ? CallEnd::Timeout : CallEnd::Fault;
        outcome.signal = landed == kTimeoutLanding ? 0 : landed;
    }
    // A request meant for this call must not end the outer one at its next safe point.
    t_pending = 0;
    t_frame = frame.outer;
    // Both ways out have cleared the flag, but an outer call is still running guarded code.
    if (frame.outer != nullptr) t_inside = 1;
    ReleaseSlot(frame.slot);
    return outcome;
}

void PlugInSafePoint() {
    GuardFrame* f = t_frame;
    if (t_pending && t_inside && f != nullptr) {
        t_inside = 0;
        t_pending = 0;
        siglongjmp(f->landing, kTimeoutLanding);
    }
}

const char* DescribeOutcome(const GuardOutcome& o) {
    switch (o.end) {
        case CallEnd::Returned: return "returned";
        case CallEnd::Thrown: return "C++ exception";
        case CallEnd::Timeout: return "did not return";
        case CallEnd::Fault:
            switch (o.signal) {
                case SIGSEGV: return "segmentation fault";
                case SIGBUS: return "bus error";
                case SIGFPE: return "arithmetic fault";
                case SIGILL: return "illegal instruction";
                case SIGABRT: return "aborted";
                default: return "fault";
            }
    }
    // Reached only for an end value outside the enumeration.
    return "fault";
}

// The text is a string literal, so the pointer outlives the exception.
const char* PlugInFault::what() const noexcept { return DescribeOutcome(outcome_); }

}  // namespace mandra
