// Cube and Star draw single frames with every control at its top at once, which is far too slow
// for the robustness runs of every module type (those hold cubes, stars, copies and tiles at 3).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/cube.h"
#include "modules/star.h"
#include "solid3d_rig.h"

using namespace mandra;
using solid3d_rig::Rig;

namespace {

using module_rig::Setting;

struct Size {
    int32_t w, h;
};

// Every control at its upper limit, the gate open.
void Apply(Rig& rig) { module_rig::ApplySetting(*rig.m, Setting::Upper); }

class Solid3dRobustness : public ::testing::TestWithParam<int> {};

}  // namespace

// One frame with every control at its top: for Cube at all three sizes (about four seconds at
// 1920 x 1080); for Star only at the smallest, where few streaks start inside the frame (at
// 1920 x 1080 its top is hours per frame: 99 stars x 128 copies x 400 tiles of 100 filled shapes).
TEST_P(Solid3dRobustness, OneFrameWithEverythingAtItsTop) {
    const int type = GetParam();
    std::vector<Size> sizes = {{7, 5}};
    if (type == kTypeCube) sizes = {{7, 5}, {64, 48}, {1920, 1080}};
    for (const Size& size : sizes) {
        Rig rig(type, size.w, size.h);
        Apply(rig);
        rig.Start();
        EXPECT_EQ(rig.Frame(), 0) << size.w << "x" << size.h;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, Solid3dRobustness, ::testing::Values(kTypeCube, kTypeStar),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kModuleTypeNames[info.param]);
                         });
