// What the Random module needs from the running engine: the loaded display, the options, the
// saved displays and a way to load one of them into the display. The run loop provides one per run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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
    // The names of the saved displays, in the order the folder lists them.
    virtual std::vector<std::string> saved_display_names() = 0;
    // A display that itself plays other displays (a Random or Sequencer section) is never a
    // candidate.
    virtual bool plays_other_displays(const std::string& name) = 0;
    // The process-wide state of random play.
    virtual RandomState& random_state() = 0;
};

}  // namespace mandra
