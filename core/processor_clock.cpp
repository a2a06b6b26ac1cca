/*
 * Derives a default speed throttle from the processor clock. The clock is measured on first use,
 * by counting cycles where the architecture has a counter, and otherwise or on failure read from
 * the kernel. The result is kept for the life of the process.
 */
#include "core/processor_clock.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define MANDRA_HAVE_CYCLE_COUNTER 1
#endif

namespace mandra {

int32_t SpeedForClockMhz(uint32_t mhz) {
    if (mhz > 300) return 6;
    if (mhz > 233) return 5;
    if (mhz > 200) return 3;
    return 0;
}

namespace {

#if MANDRA_HAVE_CYCLE_COUNTER
uint32_t MeasureWithCycleCounter() {
    using Steady = std::chrono::steady_clock;
    // The highest priority this process may take, for the few milliseconds of the loop.
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // getpriority can return -1 as a real nice value, so only errno tells a failure; it must be
    // cleared first.
    errno = 0;
    const int old_nice = getpriority(PRIO_PROCESS, tid);
    // Raising the priority may be refused; the measurement then runs at the current one, and
    // nothing is restored afterwards.
    const bool raised = errno == 0 && setpriority(PRIO_PROCESS, tid, -20) == 0;

    const auto t0 = Steady::now();
    const uint64_t c0 = __rdtsc();
    auto t1 = t0;
    while (t1 - t0 < std::chrono::milliseconds(20)) t1 = Steady::now();
    const uint64_t c1 = __rdtsc();

    if (raised) setpriority(PRIO_PROCESS, tid, old_nice);
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
    if (us <= 0.0) return 0;
    // Cycles per microsecond equal MHz: 60,000,000 cycles over 20,000 microseconds give 3000.
    const double mhz = static_cast<double>(c1 - c0) / us;
    return mhz > 0.0 && mhz < 1e6 ? static_cast<uint32_t>(mhz) : 0;
}
#endif

// Where no cycle counter can be read, the kernel's figure for the first processor.
uint32_t ReadKernelClockMhz() {
    std::FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "r");
    if (f == nullptr) return 0;
    unsigned long khz = 0;
    const bool ok = std::fscanf(f, "%lu", &khz) == 1;
    std::fclose(f);
    return ok ? static_cast<uint32_t>(khz / 1000) : 0;
}

}  // namespace

uint32_t ProcessorClockMhz() {
    static std::once_flag once;
    static uint32_t mhz = 0;
    // Threads arriving during the first measurement wait for it. A result of 0 is kept too, so a
    // failure is not retried.
    std::call_once(once, [] {
#if MANDRA_HAVE_CYCLE_COUNTER
        mhz = MeasureWithCycleCounter();
#endif
        if (mhz == 0) mhz = ReadKernelClockMhz();
    });
    return mhz;
}

int32_t DefaultSpeed() { return SpeedForClockMhz(ProcessorClockMhz()); }

}  // namespace mandra
