// One line-art module on its own surface, on a virtual clock, 16 ms per frame.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

namespace mandra::lineart_rig {

// Tests never touch a real user's settings or shared block.
struct PrivateHome {
    PrivateHome() {
        char dir[] = "/tmp/mandra-lineart-XXXXXX";
        if (mkdtemp(dir)) setenv("MANDRA_HOME", dir, 1);
        setenv("MANDRA_SHM", ("/mandra-lineart-test-" + std::to_string(getpid())).c_str(), 1);
    }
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
    template <typename State>
    State& state() {
        return *static_cast<State*>(m->state);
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

// One row of a module type's control table: every default range the limits, the source "Set"
// unless the row names another.
struct ControlRow {
    int slot;
    const char* name;
    int32_t lo, hi, value, animatable, store;
    int32_t source = kSourceSet;
};

// The module's controls are exactly the rows: names to the blank, limits, default ranges, values,
// sources, sense, animatable flags and store numbers; every other slot is undefined.
template <int N>
void ExpectControlTable(const Module& m, const ControlRow (&rows)[N]) {
    bool listed[kControlSlots] = {};
    for (const ControlRow& r : rows) {
        const Control& c = m.controls[r.slot];
        listed[r.slot] = true;
        EXPECT_TRUE(c.defined) << r.name;
        EXPECT_STREQ(c.name, r.name) << "slot " << r.slot;
        EXPECT_EQ(c.limit_lo, r.lo) << r.name;
        EXPECT_EQ(c.limit_hi, r.hi) << r.name;
        EXPECT_EQ(c.range_lo, r.lo) << r.name;
        EXPECT_EQ(c.range_hi, r.hi) << r.name;
        EXPECT_EQ(c.value, r.value) << r.name;
        EXPECT_EQ(c.animatable, r.animatable) << r.name;
        EXPECT_EQ(c.store_number, r.store) << r.name;
        EXPECT_EQ(c.source, r.source) << r.name;
        EXPECT_EQ(c.sense, 10) << r.name;
    }
    for (int s = 0; s < kControlSlots; ++s) {
        if (!listed[s]) {
            EXPECT_FALSE(m.controls[s].defined) << "slot " << s;
        }
    }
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

}  // namespace mandra::lineart_rig
