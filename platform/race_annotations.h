// Reads that are meant to race with writes of other threads, marked for ThreadSanitizer. Which
// races are meant, and why, is written down in scripts/tsan.supp; these marks cover the reads
// whose stacks ThreadSanitizer cannot always restore (a presenter reads a whole frame at a time).
// Without ThreadSanitizer they are nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define MANDRA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MANDRA_TSAN 1
#endif
#endif

#if defined(MANDRA_TSAN)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace mandra {

// For its lifetime, the reads of the calling thread are not checked for races.
class IntendedRacingReads {
public:
#if defined(MANDRA_TSAN)
    IntendedRacingReads() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
    ~IntendedRacingReads() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
#else
    IntendedRacingReads() = default;
#endif
    IntendedRacingReads(const IntendedRacingReads&) = delete;
    IntendedRacingReads& operator=(const IntendedRacingReads&) = delete;
};

}  // namespace mandra
