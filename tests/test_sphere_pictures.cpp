// Pictures of Sphere and Flow for people to look at, written to the build's gallery folder. A
// smooth colour table behind the indices shows the geometry and the colour runs.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/surface_png.h"
#include "module_rig.h"
#include "modules/flow.h"
#include "modules/sphere.h"
#include "modules/sphere_painter.h"

using namespace mandra;
using module_rig::Picture;
using module_rig::Rig;

namespace {

// Every test of this program runs with a private settings folder and shared block name.
const module_rig::PrivateHome g_private_home;

}  // namespace

TEST(SpherePictures, DefaultsAndOptions) {
    const Picture pictures[] = {
        {"sphere_default.png", kTypeSphere, {}, 300},
        {"sphere_discs_wedges_reflect_tiled.png",
         kTypeSphere,
         {{kSphereSlotType, kSpriteDisc}, {kSphereSlotClip, 1}, {kSphereSlotReflect, 1}, {kSlotSymmetry, 12},
          {kSlotXTiling, 2}, {kSlotYTiling, 2}},
         200},
        {"sphere_squares_tiletype1_cliptiles.png",
         kTypeSphere,
         {{kSphereSlotType, kSpriteSquare}, {kSphereSlotClip, 0}, {kSphereSlotReflect, 0}, {kSlotSymmetry, 2},
          {kSphereSlotRandomSize, 1}, {kSphereSlotClipTiles, 1}, {kSlotXTiling, 3}, {kSlotYTiling, 2},
          {kSlotTileType, 1}},
         200},
        {"sphere_stripes_half_sweep.png",
         kTypeSphere,
         {{kSphereSlotType, kSpriteHorizontalStripes}, {kSphereSlotClip, 1}, {kSlotSymmetry, 6}, {kSlotSweep, 180},
          {kSphereSlotXCenter, 30}},
         200},
        {"flow_default.png", kTypeFlow, {}, 60},
        {"flow_tilted_trail.png",
         kTypeFlow,
         {{kFlowSlotXRotation, 20}, {kFlowSlotYRotation, 13}, {kFlowSlotTrailLength, 8}, {kFlowSlotDepth, 60},
          {kFlowSlotSpacing, 10}},
         40},
        {"flow_triangles_tiled_mirrored.png",
         kTypeFlow,
         {{kFlowSlotSides, 3}, {kFlowSlotThickness, 4}, {kSlotXTiling, 2}, {kSlotYTiling, 2},
          {kFlowSlotTrailLength, 3}, {kFlowSlotXSpan, 40}},
         300},
    };
    module_rig::WritePictures(pictures, 200);
}

// The four sprite types side by side, as the Effect module's Blocks paint them too.
TEST(SpherePictures, SpriteTypes) {
    Rig run(kTypeSphere, 4 * 110, 110);
    run.Rainbow();
    for (int32_t type = 0; type < kSphereSpriteTypes; ++type) {
        run.surface->clip_to_rect(Rect{type * 110, 0, (type + 1) * 110, 110});
        PaintSphereSprite(*run.surface, type * 110 + 55, 55, 100, 40 * type, type);
        run.surface->reset_clip();
    }
    ASSERT_TRUE(WritePng(module_rig::PictureFolder() + "/sphere_sprite_types.png", *run.surface));
}
