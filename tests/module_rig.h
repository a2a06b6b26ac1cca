// The rig every module test shares: one module on its own surface, on a virtual clock, 16 ms per
// frame; the private home; the one layout of a control-table row and its check; the one set of
// control settings of the robustness runs; the gallery folder for pictures people look at.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "core/surface_png.h"
#include "modules/registry.h"
#include "modules/tiling.h"

namespace mandra::module_rig {

// Tests never touch a real user's settings or shared block.
struct PrivateHome {
    std::string dir;
    PrivateHome() {
        char name[] = "/tmp/mandra-test-XXXXXX";
        if (mkdtemp(name)) {
            dir = name;
            setenv("MANDRA_HOME", name, 1);
        }
        setenv("MANDRA_SHM", ("/mandra-test-" + std::to_string(getpid())).c_str(), 1);
    }
    ~PrivateHome() {
        if (!dir.empty()) rmdir(dir.c_str());  // kept when pictures were written there
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;
};

struct Rig {
    VirtualClock clock{1000};
    EngineContext ctx{&clock};
    std::unique_ptr<FrameSurface> surface;
    ModuleLists lists{};
    Module* m = nullptr;

    Rig(int32_t type, int32_t w, int32_t h, uint32_t seed = 7) {
        InstallBuiltinModules(ctx);
        surface = std::make_unique<FrameSurface>(w, h);
        m = AppendModule(ctx, ModuleEnvironment{w, h, surface.get(), nullptr}, lists, type);
        ctx.random.seed(seed);
    }
    ~Rig() {
        if (m->state != nullptr) m->ops.free(m);
        FreeAllModules(lists);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Rig& Set(int slot, int32_t value) {
        m->controls[slot].value = value;
        m->controls[slot].source = kSourceSet;
        return *this;
    }
    // A control driven by a per-frame source over the range lo..hi.
    Rig& Drive(int slot, int32_t source, int32_t lo, int32_t hi) {
        m->controls[slot].source = source;
        m->controls[slot].range_lo = lo;
        m->controls[slot].range_hi = hi;
        return *this;
    }
    Rig& Start() {
        m->ops.allocate(m);
        m->ops.initialize(m);
        return *this;
    }
    int32_t Frame() {
        clock.advance(16);
        return m->ops.draw(m);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // The module's inspection view now, e.g. run.View(InspectWhip); a module without state fails.
    template <typename Seen>
    Seen View(bool (*inspect)(const Module*, Seen&)) const {
        Seen out{};
        EXPECT_TRUE(inspect(m, out)) << "no state to inspect";
        return out;
    }
    std::vector<uint8_t> Pixels() const {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < surface->height(); ++y) {
            const uint8_t* row = surface->entries() + static_cast<size_t>(y) * surface->stride();
            out.insert(out.end(), row, row + surface->width());
        }
        return out;
    }
    int Lit(int32_t x0 = 0, int32_t x1 = INT32_MAX) const {
        int n = 0;
        for (int32_t y = 0; y < surface->height(); ++y)
            for (int32_t x = x0; x < std::min(x1, surface->width()); ++x) n += surface->get_pixel(x, y) != 0;
        return n;
    }
    int Count(uint8_t entry) const {
        int n = 0;
        for (int32_t y = 0; y < surface->height(); ++y)
            for (int32_t x = 0; x < surface->width(); ++x) n += surface->get_pixel(x, y) == entry;
        return n;
    }
    // A smooth rainbow behind the animated indices, so pictures show geometry and colour cycling.
    void Rainbow() {
        for (int n = 0; n < kAnimatedIndexCount; ++n) {
            const double t = n / 236.0 * 6.283;
            auto ch = [&](double ph) { return static_cast<uint32_t>(127.5 + 127.5 * std::sin(t + ph)); };
            surface->colours()[kFirstAnimatedEntry + n] = ch(0) << 16 | ch(2.09) << 8 | ch(4.19);
        }
    }
};

// One row of a module type's control table as the module must define it: the default range is
// the limits and the source "Set" unless the row names others.
struct ControlRow {
    int slot;
    const char* name;
    int32_t lo, hi, value, animatable, store;
    int32_t source = kSourceSet;
    int32_t range_lo = INT32_MIN, range_hi = INT32_MIN;  // INT32_MIN: the limit
};

// The module's controls are exactly the rows, as defined and as their defaults: names to the
// blank, limits, ranges, values, sources, sense, animatable flags and store numbers; every other
// slot is undefined.
inline void ExpectControlTable(const Module& m, const ControlRow* rows, size_t count) {
    bool listed[kControlSlots] = {};
    for (const ControlRow& r : std::vector<ControlRow>(rows, rows + count)) {
        SCOPED_TRACE(std::string(kModuleTypeNames[m.type]) + " slot " + std::to_string(r.slot) + " " + r.name);
        const Control& c = m.controls[r.slot];
        const int32_t range_lo = r.range_lo == INT32_MIN ? r.lo : r.range_lo;
        const int32_t range_hi = r.range_hi == INT32_MIN ? r.hi : r.range_hi;
        listed[r.slot] = true;
        EXPECT_TRUE(c.defined);
        EXPECT_STREQ(c.name, r.name);
        EXPECT_EQ(c.limit_lo, r.lo);
        EXPECT_EQ(c.limit_hi, r.hi);
        EXPECT_EQ(c.range_lo, range_lo);
        EXPECT_EQ(c.range_hi, range_hi);
        EXPECT_EQ(c.default_range_lo, range_lo);
        EXPECT_EQ(c.default_range_hi, range_hi);
        EXPECT_EQ(c.value, r.value);
        EXPECT_EQ(c.default_value, r.value);
        EXPECT_EQ(c.source, r.source);
        EXPECT_EQ(c.default_source, r.source);
        EXPECT_EQ(c.animatable, r.animatable);
        EXPECT_EQ(c.store_number, r.store);
        EXPECT_EQ(c.sense, 10);
    }
    for (int s = 0; s < kControlSlots; ++s) {
        if (!listed[s]) {
            EXPECT_FALSE(m.controls[s].defined) << "slot " << s;
        }
    }
}
inline void ExpectControlTable(const Module& m, std::initializer_list<ControlRow> rows) {
    ExpectControlTable(m, rows.begin(), rows.size());
}
template <int N>
void ExpectControlTable(const Module& m, const ControlRow (&rows)[N]) {
    ExpectControlTable(m, rows, N);
}
// The same for a fresh module of the type.
inline void ExpectControlTable(int32_t type, std::initializer_list<ControlRow> rows);

// How a robustness run sets every defined control but the gate's two, which stay open, and
// "Strength" (the run loop's) when set_strength is false.
//   Lower, Upper: every control at that limit. UpperSingly: at the upper limits, but the counts
//   that multiply a frame's work (the caller names them) held at 1. UpperEveryFrame: the upper
//   limits with "Duration" 0. Random: every control on "Random" over its range. Absurd: a damaged
//   display, values far outside the limits either way and ranges reversed.
enum class Setting { Lower, Upper, UpperSingly, UpperEveryFrame, Random, Absurd };
inline const char* SettingName(Setting s) {
    switch (s) {
        case Setting::Lower: return "lower limits";
        case Setting::Upper: return "upper limits";
        case Setting::UpperSingly: return "upper limits, counts at 1";
        case Setting::UpperEveryFrame: return "upper limits, Duration 0";
        case Setting::Random: return "all Random";
        case Setting::Absurd: return "absurd values";
    }
    return "";
}
inline void ApplySetting(Module& m, Setting setting, int index = 0, std::initializer_list<int> counts = {},
                         bool set_strength = true) {
    for (int slot = 0; slot < kControlSlots; ++slot) {
        Control& c = m.controls[slot];
        if (!c.defined || (slot == kSlotStrength && !set_strength) || slot == kSlotDrawStart || slot == kSlotDrawStop) continue;
        switch (setting) {
            case Setting::Lower: c.value = c.limit_lo; c.source = kSourceSet; break;
            case Setting::Upper:
            case Setting::UpperSingly:
            case Setting::UpperEveryFrame: c.value = c.limit_hi; c.source = kSourceSet; break;
            case Setting::Random: c.source = kSourceRandom; break;
            case Setting::Absurd:
                c.value = ((slot + index) & 1) ? c.limit_hi * 1000 + 7 : -c.limit_hi * 1000 - 7;
                c.range_lo = c.value;
                c.range_hi = -c.value;
                c.source = ((slot + index) % 3 == 0) ? kSourceRandom : kSourceSet;
                break;
        }
    }
    if (setting == Setting::UpperSingly) {
        for (int s : counts) m.controls[s].value = 1;
    }
    if (setting == Setting::UpperEveryFrame) m.controls[kSlotDuration].value = 0;
}

// Where pictures for people to look at go: the build's gallery folder, else the private home.
inline std::string PictureFolder() {
    const char* bin = std::getenv("MANDRA_TEST_BIN");
    std::string dir = bin ? std::string(bin) + "/../gallery" : std::string(std::getenv("MANDRA_HOME"));
    mkdir(dir.c_str(), 0755);
    return dir;
}

// One picture of a gallery: a module type with some controls set, after some frames.
struct Picture {
    const char* file;
    int32_t type;
    std::vector<std::pair<int, int32_t>> settings;  // (slot, value); the rest at their defaults
    int frames;
};

// Draws each picture at 640 x 400 over a rainbow and writes it to the gallery; each must light
// at least one pixel in min_lit_share.
template <int N>
void WritePictures(const Picture (&pictures)[N], int min_lit_share) {
    for (const Picture& p : pictures) {
        Rig run(p.type, 640, 400, 2024);
        run.Rainbow();
        for (const auto& [slot, value] : p.settings) run.Set(slot, value);
        run.Start();
        run.Frames(p.frames);
        EXPECT_GT(run.Lit(), 640 * 400 / min_lit_share) << p.file;
        ASSERT_TRUE(WritePng(PictureFolder() + "/" + p.file, *run.surface)) << p.file;
    }
}

inline void ExpectControlTable(int32_t type, std::initializer_list<ControlRow> rows) {
    Rig run(type, 64, 48);
    ExpectControlTable(*run.m, rows);
}

// Writes the surface as a picture of the gallery.
inline void SavePicture(const FrameSurface& s, const std::string& name) {
    EXPECT_TRUE(WritePng(PictureFolder() + "/" + name + ".png", s)) << name;
}

}  // namespace mandra::module_rig
