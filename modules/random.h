// The Random module: replaces the display's drawing modules at intervals with modules of its own
// display (mode 0), saved displays (1), saved displays that use sound (2) or the items of a play
// list (3, set only when a Sequencer display starts).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "core/module.h"
#include "core/options.h"

namespace mandra {

enum RandomSlot : int {
    kRandomSlotMode = 0,        // "Actv/Svd/Snd"
    kRandomSlotMaxAtOnce = 1,   // "Maximum at once"
    kRandomSlotControls = 3,    // "Random Controls"
    kRandomSlotClear = 4,       // "Clear Screen"
    kRandomSlotOrder = 5,       // "Random Order"
    kRandomSlotDuration = 8,    // "Duration"
};

enum RandomMode : int32_t { kRandomActive = 0, kRandomSaved = 1, kRandomSound = 2, kRandomPlayList = 3 };

constexpr int kChooseAttempts = 50;

struct RandomCandidate {
    std::string name;
    int32_t seconds = 16;
    bool tried = false;
    bool sound_ok = false;
    bool loadable = false;
    int32_t clear = 1;
};

// Process-wide: fixed by the first switch of a run and reused by the later ones.
struct RandomState {
    int32_t mode = 0;
    int32_t max_at_once = 1;
    int32_t random_controls = 0;
    int32_t clear_screen = 1;
    int32_t ordered = 0;
    uint32_t interval_ms = 16000;
    Tick next_switch = 0;
    int32_t next_index = 0;
    ModuleLists pool{};
    int32_t saved_active[kModuleTypeCount] = {};
    GlobalOptions saved_options;
    int32_t saved_clear_first = 0;
    bool initialized = false;
};

extern const ModuleOps kRandomOps;

// Picks the candidate to play and loads it, as the switch does (exposed for tests).
// Returns the index taken, or -1 when 50 attempts took none or the module has no state.
int32_t ChooseDisplay(Module& random);

// Releases the modules of a pool (the lists the first switch set aside).
void ReleaseRandomPool(RandomState& rs);

// A read-only view of a running Random, for tests and tools.
struct RandomView {
    std::vector<RandomCandidate> candidates;  // modes 1..3
};
bool InspectRandom(const Module* m, RandomView& out);

}  // namespace mandra
