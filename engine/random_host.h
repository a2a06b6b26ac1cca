// What the Random module needs from the running engine: the loaded display, the options and a
// way to load another saved display into it. The run loop provides one per run.
#pragma once
#include <cstdint>

namespace mandra {

struct Display;
struct GlobalOptions;
struct ModuleEnvironment;
struct RandomState;

class RandomHost {
public:
    virtual ~RandomHost() = default;
    virtual Display& display() = 0;
    virtual ModuleEnvironment environment() = 0;
    virtual GlobalOptions& options() = 0;
    // Loads a saved display into display()'s lists and palette; false when it cannot be loaded.
    virtual bool load_display(const char* name) = 0;
    // Every palette channel takes a new ramp within half a second.
    virtual void new_ramp_soon() = 0;
    // The process-wide state of random play.
    virtual RandomState& random_state() = 0;
};

}  // namespace mandra
