// The fault guard around every call into a plug-in's code.
//
// A call runs with a per-thread landing point (sigsetjmp). A hardware fault in it (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL), an abort() in it, or a C++ exception leaving it lands there, and the
// call is reported as faulted instead of ending the process. A watchdog thread interrupts a call
// that does not return: one that has run for kPlugInCallLimitMs, or kPlugInStopGraceMs after the
// engine's running flag was cleared. It only lands the call while the thread is executing the
// plug-in's own code (so no lock of the C library or of the host is left held), and lands it
// anyway when the call has not been seen there for kPlugInForceAfterMs (a call blocked in a
// system call). When the thread is in the host's own code (the drawing library, a callback), the
// call ends at that code's next safe point. docs/plugins.md explains the choice.
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>

namespace mandra {

constexpr uint32_t kPlugInCallLimitMs = 3000;
constexpr uint32_t kPlugInStopGraceMs = 500;
constexpr uint32_t kPlugInForceAfterMs = 1000;

// The address ranges of a plug-in library's code.
constexpr int kCodeRanges = 8;
struct PlugInCode {
    uintptr_t lo[kCodeRanges] = {};
    uintptr_t hi[kCodeRanges] = {};
    int count = 0;
};
// The executable segments of the library dlopen gave handle for; false when none is found.
bool FindPlugInCode(void* handle, PlugInCode* code);

enum class CallEnd { Returned, Fault, Thrown, Timeout };
struct GuardOutcome {
    CallEnd end = CallEnd::Returned;
    int signal = 0;  // the fault's signal
};

// Runs body(arg) under the guard. code: the library whose own code the call runs (null: the
// watchdog leaves the call alone, for the loader's own work such as dlopen). running: the flag
// whose clearing starts the stop grace (null: only the call limit applies).
GuardOutcome RunGuarded(void (*body)(void*), void* arg, const PlugInCode* code, const std::atomic<int32_t>* running);

// Called by the host's code that plug-ins call (the drawing library, the callbacks) as it returns:
// ends the guarded call here when the watchdog asked for it while the thread was in that code.
// Nothing may be left to destroy in the caller's frame.
void PlugInSafePoint();

// What a run's fault handler sees when a plug-in's entry point faulted.
class PlugInFault : public std::exception {
public:
    explicit PlugInFault(GuardOutcome o) : outcome_(o) {}
    const char* what() const noexcept override;
    GuardOutcome outcome() const { return outcome_; }

private:
    GuardOutcome outcome_;
};

// "segmentation fault", "C++ exception", "did not return", ...
const char* DescribeOutcome(const GuardOutcome& o);

}  // namespace mandra
