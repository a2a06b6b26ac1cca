// Pictures of Cube and Star for people to look at, written to the build's gallery folder. A
// smooth colour table behind the indices shows the geometry and the colour cycling.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/surface_png.h"
#include "module_rig.h"
#include "modules/cube.h"
#include "modules/shape_pen.h"
#include "modules/star.h"

using namespace mandra;
using module_rig::Picture;
using module_rig::Rig;

namespace {

// Every test of this program runs with a private settings folder and shared block name.
const module_rig::PrivateHome g_private_home;

}  // namespace

TEST(Solid3dPictures, DefaultsAndOptions) {
    const Picture pictures[] = {
        {"cube_default.png", kTypeCube, {}, 300},
        {"cube_block_symmetry5_trail.png",
         kTypeCube,
         {{kCubeSlotXCubes, 3}, {kCubeSlotYCubes, 3}, {kCubeSlotZCubes, 3}, {kCubeSlotCubeSize, 10},
          {kCubeSlotBlockSize, 25}, {kSlotSymmetry, 5}, {kCubeSlotTrailLength, 6}, {kCubeSlotWidth, 2}},
         250},
        {"cube_tiled_mirrored.png",
         kTypeCube,
         {{kSlotXTiling, 6}, {kSlotYTiling, 4}, {kCubeSlotCubeSize, 30}, {kCubeSlotBlockSize, 40},
          {kCubeSlotTrailLength, 4}, {kCubeSlotWidth, 2}, {kSlotSymmetry, 2}},
         300},
        {"cube_tiletype1_clipped.png",
         kTypeCube,
         {{kCubeSlotXCubes, 1}, {kCubeSlotYCubes, 4}, {kCubeSlotZCubes, 1}, {kCubeSlotCubeSize, 20},
          {kSlotSymmetry, 1}, {kCubeSlotTrailLength, 40}, {kSlotXTiling, 3}, {kSlotYTiling, 2}, {kSlotTileType, 1}},
         250},
        {"star_default.png", kTypeStar, {}, 400},
        {"star_tunnel_symmetry6.png",
         kTypeStar,
         {{kStarSlotStars, 0}, {kSlotShapeType, 1}, {kSlotDiameter, 6}, {kSlotSides, 5}, {kSlotSymmetry, 6},
          {kStarSlotZRevolve, 40}, {kStarSlotSpeed, 3}},
         200},
        {"star_tiled_mirrored_shapes.png",
         kTypeStar,
         {{kStarSlotStars, 60}, {kSlotShapeType, 11}, {kSlotDiameter, 14}, {kSlotSides, 3}, {kSlotXTiling, 2},
          {kSlotYTiling, 2}, {kStarSlotSpeed, 12}, {kStarSlotYRevolve, 20}},
         200},
    };
    module_rig::WritePictures(pictures, 200);
}
