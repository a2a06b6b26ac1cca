/*
 * Replaces the modules running on a display at timed intervals, either with copies picked from a
 * pool or by loading another display. Allocation builds the candidate list and resets the shared
 * switching state; initialization performs one switch and sets the next deadline; drawing waits
 * for that deadline and then calls initialization again. The mode, pool, saved options and
 * deadline live in the host's RandomState, while the candidates hang from the module. Allocation
 * must therefore come before the first switch.
 */
#include "modules/random.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/play_list.h"
#include "modules/random_host.h"
#include "modules/family.h"

namespace mandra {

namespace {

// The module's private state in modes 1..3.
struct RandomModuleState {
    // Kept from one switch to the next because each candidate remembers the outcome of its first
    // try.
    std::vector<RandomCandidate> candidates;
};

const ControlDef kRandomControls[] = {
    {.slot = kRandomSlotMode, .name = "Actv/Svd/Snd", .limit_lo = 0, .limit_hi = 2, .value = 2, .animatable = 0, .store_number = 0},
    {.slot = kRandomSlotMaxAtOnce, .name = "Maximum at once", .limit_lo = 1, .limit_hi = 22, .value = 1, .animatable = 0, .store_number = 1},
    {.slot = kRandomSlotControls, .name = "Random Controls", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 3},
    {.slot = kRandomSlotClear, .name = "Clear Screen", .limit_lo = 0, .limit_hi = 1, .value = 1, .animatable = 0, .store_number = 4},
    {.slot = kRandomSlotOrder, .name = "Random Order", .limit_lo = 0, .limit_hi = 1, .value = 1, .animatable = 0, .store_number = -1},
    {.slot = kRandomSlotDuration, .name = "Duration", .limit_lo = 1, .limit_hi = 1000, .value = 16, .animatable = 0, .store_number = 2},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
};

// The types the switch replaces: everything but Random itself.
constexpr int32_t kLastSwitchedType = kTypeSequencer;
// Inclusive end of the lists moved into and out of the pool; counting, picking and switching use
// the bound above.
constexpr int32_t kLastPooledType = kTypePlugIn;

// Null when the module has no context, and the operations then return without doing anything.
RandomHost* HostOf(Module* m) { return m->context != nullptr ? m->context->random_host : nullptr; }
RandomModuleState* StateOf(Module* m) { return static_cast<RandomModuleState*>(m->state); }

bool ContainsIgnoringCase(const std::string& text, const char* needle) {
    std::string lower = text;
    // The unsigned char parameter matters: tolower is undefined for negative char values, which
    // bytes above 127 can be.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string n = needle;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(n) != std::string::npos;
}


// Visits modules in type order, then list order. The next link is read before the call, so the
// callback may release the module it is given.
template <typename F>
void ForEachSwitched(ModuleLists& lists, F&& f) {
    for (int32_t t = 0; t <= kLastSwitchedType; ++t) {
        for (Module* m = lists.head[t]; m != nullptr;) {
            Module* next = m->next;
            f(*m);
            m = next;
        }
    }
}

int32_t CountPool(const ModuleLists& pool) {
    int32_t n = 0;
    for (int32_t t = 0; t <= kLastSwitchedType; ++t) {
        for (Module* m = pool.head[t]; m != nullptr; m = m->next) ++n;
    }
    return n;
}

// Walks in the same order as CountPool, so each index below that count finds a module. With lists
// of two and three modules, index 2 passes the first list and returns the head of the second. An
// index past the end gives null.
const Module* PoolModuleAt(const ModuleLists& pool, int32_t index) {
    for (int32_t t = 0; t <= kLastSwitchedType; ++t) {
        for (Module* m = pool.head[t]; m != nullptr; m = m->next) {
            if (index-- == 0) return m;
        }
    }
    return nullptr;
}

// Mode 0: up to "Maximum at once" copies of modules picked from the pool (the same one may be
// picked twice), or a single default Cyclic when the pool holds nothing.
void PickFromPool(EngineContext& ctx, RandomHost& host, RandomState& rs) {
    Display& d = host.display();
    const ModuleEnvironment env = host.environment();
    const int32_t total = CountPool(rs.pool);
    // Also keeps the remainder below from dividing by zero.
    if (total == 0) {
        AppendModule(ctx, env, d.lists, kTypeCyclic);
        return;
    }
    for (int32_t i = 0; i < rs.max_at_once; ++i) {
        const Module* chosen = PoolModuleAt(rs.pool, ctx.rand() % total);
        Module* copy = AppendModule(ctx, env, d.lists, chosen->type);
        // A failed append is skipped, so fewer copies than the maximum may result.
        if (copy == nullptr) continue;
        // The whole-struct assignment below overwrites what AppendModule set up, so the instance
        // number is kept aside and the name is built again from it.
        const int32_t instance = copy->instance;
        *copy = *chosen;
        RetainPluginLibrary(*copy);  // the copy is released on its own, so it holds the library too
        copy->instance = instance;
        ModuleName(copy->name, copy->type, instance);
        // Otherwise the copy would share the original's state, and both would free it.
        copy->state = nullptr;
        // The assigned link would lead from the display's list into the pool's.
        copy->next = nullptr;
        copy->lists = &d.lists;
    }
}

// Only a play list entry carries its own time and clearing choice; an entry of 12 seconds sets
// 12000 ms. In the other modes the control values stand.
void TakeCandidate(RandomState& rs, const RandomCandidate& c) {
    if (rs.mode == kRandomPlayList) {
        rs.interval_ms = static_cast<uint32_t>(c.seconds) * 1000u;
        rs.clear_screen = c.clear;
    }
}

// Performs one complete switch, both at the start and, through DrawRandom, each time the deadline
// passes. Old modules are stopped and released before new ones are listed, and those are allocated
// and initialized only once their controls are final.
int32_t InitializeRandom(Module* m) {
    RandomHost* host = HostOf(m);
    if (host == nullptr) return 0;
    EngineContext& ctx = *m->context;
    RandomState& rs = host->random_state();
    Display& d = host->display();
    ModuleLists& lists = d.lists;

    // 1. The module's own controls into the process-wide state.
    SettleControls(ctx, *m);
    rs.mode = m->controls[kRandomSlotMode].value;
    rs.max_at_once = m->controls[kRandomSlotMaxAtOnce].value;
    rs.random_controls = m->controls[kRandomSlotControls].value;
    rs.clear_screen = m->controls[kRandomSlotClear].value;
    // Inverted: the control asks for random order, the state records ordered play.
    rs.ordered = m->controls[kRandomSlotOrder].value == 0 ? 1 : 0;
    // Signed and 64 bits wide because the duration adjustment further down may take it below zero
    // before it is raised to the minimum.
    int64_t interval = static_cast<int64_t>(m->controls[kRandomSlotDuration].value) * 1000;

    // 2. Everything the last switch started stops.
    ForEachSwitched(lists, [](Module& x) {
        if (x.ops.free) x.ops.free(&x);
    });

    // 3. The first switch of a run keeps what the display was.
    if (!rs.initialized) {
        std::copy(std::begin(lists.active), std::end(lists.active), std::begin(rs.saved_active));
        rs.saved_options = host->options();
        rs.saved_clear_first = d.clear_first;
        if (rs.mode == kRandomActive) {
            // The lists are moved, not copied. Clearing each head hides the original modules from
            // the FreeType calls below, which would otherwise release them.
            for (int32_t t = 0; t <= kLastPooledType; ++t) {
                rs.pool.head[t] = lists.head[t];
                rs.pool.active[t] = lists.active[t];
                lists.head[t] = nullptr;
            }
        }
    }

    // 4. Only earlier copies (or the display's own modules in modes 1..3) are left: release them.
    for (int32_t t = 0; t <= kLastSwitchedType; ++t) FreeType(lists, t);

    // The play list's own setting replaces the control here; without a list the picks are random.
    if (rs.mode == kRandomPlayList) rs.ordered = d.play_list != nullptr ? d.play_list->ordered_play : 0;

    if (rs.mode == kRandomActive) {
        PickFromPool(ctx, *host, rs);
    } else if (StateOf(m) != nullptr) {
        // The loader must not see the Random module's own list.
        Module* own_head = lists.head[kTypeRandom];
        lists.head[kTypeRandom] = nullptr;
        lists.active[kTypeRandom] = 0;
        // On success in play list mode, TakeCandidate has left the entry's time in the shared
        // state. Otherwise the interval from the Duration control stays.
        if (ChooseDisplay(*m) >= 0 && rs.mode == kRandomPlayList) interval = rs.interval_ms;
        // A loaded display may bring modules of every type; a Random or a Sequencer never loads here.
        FreeType(lists, kTypeRandom);
        // Put back only after FreeType has run, since that list holds the module now executing.
        lists.head[kTypeRandom] = own_head;
        const int32_t mod = host->options().duration_mod;
        ForEachSwitched(lists, [&](Module& x) {
            for (Control& c : x.controls) {
                // Matched by name, so the control is found whichever slot a module type keeps it
                // in.
                if (c.defined && std::strcmp(c.name, "Duration") == 0) {
                    // The value and both range ends shift together. A value of 30 with a modifier
                    // of -40 becomes -10, and a lower limit of 1 then raises it to 1.
                    c.value += mod;
                    c.range_lo += mod;
                    c.range_hi += mod;
                    c.value = std::max(c.value, c.limit_lo);
                    c.range_lo = std::max(c.range_lo, c.limit_lo);
                    c.range_hi = std::max(c.range_hi, c.limit_lo);
                }
            }
        });
        // The switching interval shifts by the same number of seconds: 16000 ms with a modifier of
        // -20 gives -4000, raised to 1000.
        interval += static_cast<int64_t>(mod) * 1000;
        if (interval < 1000) interval = 1000;
    }

    // Done before the new modules are initialized, so it cannot erase anything they draw while
    // starting.
    if (rs.clear_screen != 0 && m->surface != nullptr) m->surface->clear(Rect{0, 0, m->width, m->height});

    ForEachSwitched(lists, [&](Module& x) {
        if (rs.random_controls != 0) {
            for (Control& c : x.controls) c.source = kSourceRandom;
        }
        // Sources and values are settled before allocation because an allocate operation may read
        // controls, as AllocateRandom does with its mode.
        ClampControls(x);
        if (x.ops.allocate) x.ops.allocate(&x);
        if (x.ops.initialize) x.ops.initialize(&x);
    });

    if (rs.mode != kRandomActive) host->new_ramp_soon();

    // A loaded display must not change these.
    GlobalOptions& o = host->options();
    // These come from the options saved at the first switch, not from the display that was just
    // replaced. The other options stay as the loaded display left them.
    o.show_info = rs.saved_options.show_info;
    o.show_name = rs.saved_options.show_name;
    o.priority = rs.saved_options.priority;
    d.clear_first = rs.saved_clear_first;
    // Needed because the count was set to 0 while a display was loading.
    lists.active[kTypeRandom] = 1;
    // Later switches now skip the saving step, which would otherwise record a loaded display as
    // the original.
    rs.initialized = true;
    // Repeats the one-second minimum for the pool mode, which does not pass through the adjustment
    // above, and applies it before the unsigned cast.
    rs.interval_ms = static_cast<uint32_t>(interval < 1000 ? 1000 : interval);
    // Counted from the end of the switch, so a slow load does not shorten the time on show.
    rs.next_switch = ctx.now() + rs.interval_ms;
    return 0;
}

int32_t DefineRandomControls(Module* m) {
    DefineControls(*m, kRandomControls);
    return 0;
}

// Starts afresh: old candidates and pool are released, and the cleared flag makes the next switch
// save the display again. In pool mode the candidate list stays empty. A failed allocation leaves
// the state null, and InitializeRandom then loads no display.
int32_t AllocateRandom(Module* m) {
    delete StateOf(m);
    m->state = nullptr;
    RandomHost* host = HostOf(m);
    if (host == nullptr) return 0;
    RandomState& rs = host->random_state();
    ReleaseRandomPool(rs);
    rs.initialized = false;

    auto* st = new (std::nothrow) RandomModuleState;
    if (st == nullptr) return 0;
    m->state = st;
    const int32_t mode = m->controls[kRandomSlotMode].value;
    if (mode == kRandomSaved || mode == kRandomSound) {
        std::vector<std::string> names = host->saved_display_names();
        std::sort(names.begin(), names.end());  // by name, case-sensitive
        for (std::string& n : names) {
            RandomCandidate c;
            c.name = std::move(n);
            st->candidates.push_back(std::move(c));
        }
    } else if (mode == kRandomPlayList) {
        const PlayList* list = host->display().play_list;
        if (list != nullptr) {
            for (const PlayListEntry& item : list->entries) {
                // Saved displays, in the branch above, get this test only when ChooseDisplay first
                // tries them.
                if (host->plays_other_displays(item.name)) continue;
                RandomCandidate c;
                c.name = item.name;
                c.seconds = item.seconds;
                c.clear = item.clear;
                st->candidates.push_back(std::move(c));
            }
        }
    }
    return 0;
}

int32_t DrawRandom(Module* m) {
    RandomHost* host = HostOf(m);
    if (host == nullptr) return 0;
    RandomState& rs = host->random_state();
    // Until the deadline has passed, a call costs one comparison and changes nothing.
    if (!TickAfter(m->context->now(), rs.next_switch)) return 0;
    // A wipe clears the frame on its way out.
    for (Module* w = host->display().lists.head[kTypeWipe]; w != nullptr; w = w->next) {
        if (w->ops.draw) w->ops.draw(w);
        if (w->ops.free) w->ops.free(w);
    }
    return InitializeRandom(m);
}

// In pool mode this undoes the first switch by handing the original lists and active counts back
// to the display. In the other modes the lists are left as they are, and only the candidates go.
int32_t FreeRandom(Module* m) {
    RandomHost* host = HostOf(m);
    if (host != nullptr) {
        RandomState& rs = host->random_state();
        if (rs.mode == kRandomActive && rs.initialized) {
            ModuleLists& lists = host->display().lists;
            // The copies must go first, because the loop below overwrites the heads that lead to
            // them.
            for (int32_t t = 0; t <= kLastSwitchedType; ++t) FreeType(lists, t);
            for (int32_t t = 0; t <= kLastPooledType; ++t) {
                lists.head[t] = rs.pool.head[t];
                // Ownership returns to the display, so a later ReleaseRandomPool must not find
                // these modules.
                rs.pool.head[t] = nullptr;
                rs.pool.active[t] = 0;
            }
            for (int32_t t = 0; t < kModuleTypeCount; ++t) lists.active[t] = rs.saved_active[t];
            // A second call then skips this block instead of putting empty lists in place of the
            // restored ones.
            rs.initialized = false;
        }
    }
    delete StateOf(m);
    m->state = nullptr;
    return 0;
}

}  // namespace

// Makes a limited number of picks and returns the index of the accepted candidate, with its
// display already loaded, or -1. Each candidate is examined fully on its first pick; later picks
// rely on the stored outcome and load only if it was accepted.
int32_t ChooseDisplay(Module& random) {
    RandomHost* host = HostOf(&random);
    RandomModuleState* own = StateOf(&random);
    if (host == nullptr || own == nullptr || own->candidates.empty()) return -1;
    RandomModuleState& st = *own;
    EngineContext& ctx = *random.context;
    RandomState& rs = host->random_state();
    const int32_t n = static_cast<int32_t>(st.candidates.size());
    SpectrumFrame& f = *ctx.frame;

    auto load = [&](RandomCandidate& c) {
        // Cleared before loading, so the flags read afterwards describe this display alone.
        f.modules_use_sound.store(0);
        f.palette_uses_sound.store(0);
        return host->load_display(c.name.c_str());
    };

    for (int attempt = 0; attempt < kChooseAttempts; ++attempt) {
        int32_t index;
        if (rs.ordered != 0) {
            // The shared index can outlast the candidate list it was made for, so it is brought
            // into 0..n-1. With five candidates, 7 becomes 2 and -1 becomes 4.
            rs.next_index = ((rs.next_index % n) + n) % n;
            if (rs.mode == kRandomSound) {
                // Looks from the current position onwards, wrapping at the end, for a name marked
                // as using sound. If none is marked, the plain order applies.
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t probe = (rs.next_index + k) % n;
                    if (ContainsIgnoringCase(st.candidates[probe].name, "[S]")) {
                        rs.next_index = probe;
                        break;
                    }
                }
            }
            index = rs.next_index;
            // Moves on before the candidate is judged, so a rejected one is not picked again by
            // the next attempt.
            rs.next_index = (rs.next_index + 1) % n;
        } else {
            // May repeat an index, so the attempts need not reach every candidate.
            index = ctx.rand() % n;
        }
        RandomCandidate& c = st.candidates[index];
        if (!c.tried) {
            c.tried = true;
            if (host->plays_other_displays(c.name)) {
                c.loadable = false;
                // A rejected candidate still uses up an attempt, and its mark spares later picks
                // the same test.
                continue;
            }
            load(c);
            c.loadable = true;
            const bool uses_sound = f.modules_use_sound.load() != 0 || f.palette_uses_sound.load() != 0;
            // A display without sound also passes if none is arriving at this moment, and the
            // verdict is kept for later picks.
            c.sound_ok = uses_sound || f.sound_arriving.load() == 0;
            TakeCandidate(rs, c);
            if (rs.mode != kRandomSound || c.sound_ok) return index;
            continue;
        }
        if (c.loadable && (rs.mode != kRandomSound || c.sound_ok)) {
            load(c);
            TakeCandidate(rs, c);
            return index;
        }
    }
    return -1;
}

void ReleaseRandomPool(RandomState& rs) {
    // Covers each module type, beyond the range that is pooled; lists already handed back are
    // empty here.
    for (int32_t t = 0; t < kModuleTypeCount; ++t) FreeType(rs.pool, t);
}

bool InspectRandom(const Module* m, RandomView& out) {
    const auto* st = static_cast<const RandomModuleState*>(m->state);
    if (st == nullptr) return false;
    // Copies the list, so the view stays valid after the module changes or is freed.
    out.candidates = st->candidates;
    return true;
}

const ModuleOps kRandomOps = {DefineRandomControls, DrawRandom, AllocateRandom, InitializeRandom, FreeRandom, nullptr};

}  // namespace mandra
