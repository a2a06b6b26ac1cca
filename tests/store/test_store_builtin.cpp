// Display files with the module types the program is built with.
#include <gtest/gtest.h>

#include "modules/bezier.h"
#include "modules/registry.h"
#include "store_fixture.h"

namespace mandra::test {
namespace {

using BuiltinDisplayTest = StoreTest;

TEST_F(BuiltinDisplayTest, TheExampleWithTheBuiltBezierType) {
    // Set before AppendModule, so that the module is made with the real Bezier operations.
    ctx_.module_ops[kTypeBezier] = &kBezierOps;
    AppendModule(ctx_, io_.env, display_.lists, kTypeBezier);
    Control& speed = First(kTypeBezier)->controls[kBezierSlotSpeed];
    speed.source = kSourceOscillate;
    speed.range_lo = 5;
    speed.range_hi = 12;
    display_.clear_first = 1;
    display_.palette.effect[0] = display_.palette.effect[1] = 2;
    display_.palette.effect[2] = 0;
    std::string name = "Example";
    ASSERT_EQ(SaveDisplay(io_, name), 1);
    // A control is written as source, value, low, high and sense. "Speed=2 4 5 12 10" holds the
    // changed source and range, with the value 4 and sense 10 it was built with. The controls that
    // were left alone do not appear at all.
    EXPECT_EQ(ReadFile(Folder() + "/Example.MDR"),
              "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n[Bezier]\r\nUsed=1\r\nSpeed=2 4 5 12 10\r\n"
              "[Palette]\r\nRedEffect=2\r\nGreenEffect=2\r\nBlueEffect=0\r\n");
}

// Every control of every built type, moved inside its limits, reads back as it was written.
TEST_F(BuiltinDisplayTest, EveryBuiltTypeRoundTrips) {
    InstallBuiltinModules(ctx_);
    ctx_.module_ops[kTypeBezier] = &kBezierOps;
    for (int t = 0; t < kModuleTypeCount; ++t) {
        // A sequencer would not keep all the other types beside it, and a plug-in needs a binder
        // before it can load, so neither fits in one file with the rest.
        if (t == kTypeSequencer || t == kTypePlugIn) continue;
        Module* m = AppendModule(ctx_, io_.env, display_.lists, t);
        ASSERT_NE(m, nullptr);
        for (Control& c : m->controls) {
            if (!c.defined) continue;
            c.source = kSourceOscillate;
            c.value = c.limit_hi;
            // The range is turned round on purpose: limits of 1 and 320 give low 320 and high 1.
            // Sorting the ends while saving or loading would fail the comparison.
            c.range_lo = c.limit_hi;
            c.range_hi = c.limit_lo;
            c.sense = 3;
        }
    }
    std::string name = "All";
    ASSERT_EQ(SaveDisplay(io_, name), 1);
    Display loaded;
    DisplayIo io = io_;
    // Only this copy points at the second display, so display_ stays as the original to compare
    // with.
    io.display = &loaded;
    io.in_dialog = true;
    ASSERT_EQ(LoadDisplayFile(io, "All"), 1);
    for (int t = 0; t < kModuleTypeCount; ++t) {
        const Module* a = display_.lists.head[t];
        const Module* b = loaded.lists.head[t];
        // A type must be present in both displays or in neither; this also guards the use of b
        // below.
        ASSERT_EQ(a == nullptr, b == nullptr) << kModuleTypeNames[t];
        if (a == nullptr) continue;
        for (int s = 0; s < kControlSlots; ++s) {
            const Control& x = a->controls[s];
            const Control& y = b->controls[s];
            if (!x.defined) continue;
            EXPECT_EQ(y.source, x.source) << kModuleTypeNames[t] << " " << x.name;
            EXPECT_EQ(y.value, x.value) << kModuleTypeNames[t] << " " << x.name;
            EXPECT_EQ(y.range_lo, x.range_lo) << kModuleTypeNames[t] << " " << x.name;
            EXPECT_EQ(y.range_hi, x.range_hi) << kModuleTypeNames[t] << " " << x.name;
            EXPECT_EQ(y.sense, x.sense) << kModuleTypeNames[t] << " " << x.name;
        }
    }
    // The fixture knows nothing of this local display, so its modules are freed here.
    FreeAllModules(loaded.lists);
}

}  // namespace
}  // namespace mandra::test
