// Shared pieces of the Effect and Wipe tests: a module on its own surface (the line-art rig) with
// a picture under it for the module to transform, and the control-table check.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/surface_png.h"
#include "lineart_rig.h"

namespace mandra::effect_rig {

using lineart_rig::PictureFolder;
using lineart_rig::Rig;

// Diagonal bands of animated indices 8 pixels wide: every pixel lit, neighbouring bands differ.
inline void FillBands(FrameSurface& s) {
    for (int32_t y = 0; y < s.height(); ++y) {
        uint8_t* row = s.entries() + static_cast<size_t>(y) * s.stride();
        for (int32_t x = 0; x < s.width(); ++x) row[x] = Colour::Index(((x + y) / 8 * 13) % 236).entry;
    }
}
inline void Fill(FrameSurface& s, uint8_t entry) {
    for (int32_t y = 0; y < s.height(); ++y) {
        uint8_t* row = s.entries() + static_cast<size_t>(y) * s.stride();
        for (int32_t x = 0; x < s.width(); ++x) row[x] = entry;
    }
}

// One row of a control table as the module must define it.
struct ControlRow {
    int slot;
    const char* name;
    int32_t limit_lo, limit_hi, range_lo, range_hi, value, source, animatable, store;
};

inline void ExpectControlTable(int32_t type, const std::vector<ControlRow>& rows) {
    Rig run(type, 64, 48);
    std::vector<bool> listed(kControlSlots, false);
    for (const ControlRow& r : rows) {
        SCOPED_TRACE(r.name);
        const Control& c = run.m->controls[r.slot];
        listed[r.slot] = true;
        EXPECT_TRUE(c.defined);
        EXPECT_STREQ(c.name, r.name);
        EXPECT_EQ(c.limit_lo, r.limit_lo);
        EXPECT_EQ(c.limit_hi, r.limit_hi);
        EXPECT_EQ(c.default_range_lo, r.range_lo);
        EXPECT_EQ(c.default_range_hi, r.range_hi);
        EXPECT_EQ(c.default_value, r.value);
        EXPECT_EQ(c.default_source, r.source);
        EXPECT_EQ(c.animatable, r.animatable);
        EXPECT_EQ(c.store_number, r.store);
        EXPECT_EQ(c.sense, 10);
    }
    for (int slot = 0; slot < kControlSlots; ++slot)
        if (!listed[slot]) EXPECT_FALSE(run.m->controls[slot].defined) << "slot " << slot;
}

inline void SavePicture(const FrameSurface& s, const std::string& name) {
    EXPECT_TRUE(WritePng(PictureFolder() + "/" + name + ".png", s)) << name;
}

}  // namespace mandra::effect_rig
