// The run's side of random play: what a Random module may ask of the running engine.
#include "modules/random_host.h"

#include "core/context.h"
#include "core/frame_surface.h"
#include "run/run_loop.h"
#include "modules/random.h"
#include "palette/palette.h"
#include "store/display_files.h"

namespace mandra {

namespace {

// Forwards what a Random module asks to the run's engine: display, options and palette are reached
// through the engine reference, saved displays through the store. Only the random state lives
// here, so it lasts as long as this host.
class RunRandomHost final : public RandomHost {
public:
    explicit RunRandomHost(RunEngine& e) : e_(e) {}
    ~RunRandomHost() override { ReleaseRandomPool(state_); }

    Display& display() override { return e_.display; }
    ModuleEnvironment environment() override {
        // Built afresh on each call; the palette pointer is borrowed and null while the engine has
        // no palette object, and EndRun destroys that object.
        return ModuleEnvironment{e_.surface->width(), e_.surface->height(), e_.surface, e_.palette.get()};
    }
    GlobalOptions& options() override { return e_.options; }
    bool load_display(const char* name) override { return LoadNamedDisplay(e_, name); }
    void new_ramp_soon() override {
        // Without a palette object the request is dropped, not kept for later.
        if (e_.palette) NewRampSoon(*e_.palette, e_.ctx->now());
    }
    std::vector<std::string> saved_display_names() override { return ListDisplayNames(); }
    bool plays_other_displays(const std::string& name) override {
        // Either section in use is enough.
        return DisplaySectionUsed(name.c_str(), "Random") != 0 || DisplaySectionUsed(name.c_str(), "Sequencer") != 0;
    }
    RandomState& random_state() override { return state_; }

private:
    // Not owned: the engine must outlive this host.
    RunEngine& e_;
    RandomState state_;
};

}  // namespace

std::unique_ptr<RandomHost> MakeRunRandomHost(RunEngine& e) { return std::make_unique<RunRandomHost>(e); }

}  // namespace mandra
