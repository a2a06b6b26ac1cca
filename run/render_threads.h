// The saver's driver of the run loop: a render thread below normal priority that draws, and the
// palette thread it starts, which runs the palette's period work every "Cycle Rate" ms.
#pragma once
#include <atomic>
#include <memory>
#include <thread>

#include "run/run_loop.h"

namespace mandra {

constexpr uint32_t kThreadStopWaitMs = 2000;

// The process priority class of the run ("Priority" 0x40 low, 0x20 normal), for every thread of
// the process: low is kLowPriorityNiceSteps above the nice value the process started with. The
// render thread keeps its steps below the others (it lowers itself once its palette thread
// exists). Failures (raising the priority again needs the right to) are silent.
constexpr int kLowPriorityNiceSteps = 10;
void SetProcessPriorityClass(int32_t priority_class);

class RenderThreads {
public:
    RenderThreads() = default;
    ~RenderThreads();
    RenderThreads(const RenderThreads&) = delete;
    RenderThreads& operator=(const RenderThreads&) = delete;

    // Starts the render thread over engine, whose context must use a real clock and whose
    // context and surface must outlive the run. False when a run is going or no thread starts.
    bool StartRender(std::shared_ptr<RunEngine> engine);
    // Clears running and waits up to 2000 ms for the render thread to end. False when it did not
    // end in time: it is then left to finish on its own (it holds the engine), and the caller
    // should keep the context and the surface alive, as a process that is about to end does.
    bool StopRender();
    // True from StartRender until the render thread has ended (blanked, stopped or faulted).
    bool rendering() const;

    struct Run;  // one run's shared state, held by the render thread as well

private:
    std::shared_ptr<Run> run_;
    std::thread thread_;
};

}  // namespace mandra
