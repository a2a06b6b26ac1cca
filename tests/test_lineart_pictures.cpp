// Pictures of Whip, Wander, Line and Polygon for people to look at, written to the build's gallery
// folder. A smooth colour table behind the indices shows the geometry and the colour cycling.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/surface_png.h"
#include "module_rig.h"
#include "modules/line.h"
#include "modules/polygon.h"
#include "modules/shape_pen.h"
#include "modules/wander.h"
#include "modules/whip.h"

using namespace mandra;
using module_rig::Picture;
using module_rig::Rig;

namespace {

// Renders Whip, Wander, Line and Polygon with chosen control settings and hands the whole table to
// the rig, which writes the pictures. The test body asserts nothing about pixels, so the geometry
// has to be judged by eye. The global here is constructed before main runs, hence before any test,
// and lives until the program ends.
const module_rig::PrivateHome g_private_home;

}  // namespace

TEST(LineArtPictures, DefaultsAndOptions) {
    // Each row gives a file name, a module type and the slots to override; empty braces override
    // nothing. The kSlot names are used with several types, while a name such as kWhipSlotDensity
    // belongs in a row of its own type. File names need to differ, or two rows would claim the
    // same picture.
    const Picture pictures[] = {
        {"whip_default.png", kTypeWhip, {}, 300},
        {"whip_symmetry_trail.png", kTypeWhip, {{kSlotSymmetry, 6}, {kWhipSlotTrailLength, 30}, {kWhipSlotWhips, 3}}, 300},
        {"whip_tiled_mirrored_nested.png",
         kTypeWhip,
         {{kSlotXTiling, 3}, {kSlotYTiling, 2}, {kSlotShapeType, 12}, {kSlotSides, 3}, {kSlotDiameter, 30},
          {kSlotSides2, 5}, {kSlotDiameter2, 10}, {kWhipSlotDensity, 8}, {kWhipSlotTrailLength, 20}},
         300},
        {"wander_default.png", kTypeWander, {}, 400},
        {"wander_symmetry1_untiled.png",
         kTypeWander,
         {{kSlotSymmetry, 1}, {kSlotXTiling, 1}, {kSlotYTiling, 1}, {kSlotShapeType, 2}, {kSlotDiameter, 30}},
         600},
        {"wander_tiletype4_dots.png",
         kTypeWander,
         {{kSlotTileType, 4}, {kSlotXTiling, 3}, {kSlotYTiling, 3}, {kSlotSymmetry, 3}, {kSlotShapeType, 9},
          {kSlotSides, 1}, {kSlotDiameter, 6}},
         600},
        {"line_default.png", kTypeLine, {}, 300},
        {"line_strips_type1_trail.png",
         kTypeLine,
         {{kLineSlotColors, 24}, {kLineSlotType, 1}, {kLineSlotTrailLength, 20}, {kSlotSymmetry, 5}},
         300},
        {"line_tiled_mirrored.png",
         kTypeLine,
         {{kSlotXTiling, 2}, {kSlotYTiling, 2}, {kLineSlotColors, 8}, {kLineSlotRate, 3}, {kSlotSymmetry, 1}},
         300},
        {"polygon_default.png", kTypePolygon, {}, 300},
        {"polygon_outline_tiled.png",
         kTypePolygon,
         {{kPolygonSlotOutline, 1}, {kPolygonSlotVertices, 5}, {kSlotXTiling, 3}, {kSlotYTiling, 3}, {kSlotSymmetry, 4}},
         200},
        {"polygon_two_vertices_type1.png",
         kTypePolygon,
         {{kPolygonSlotVertices, 2}, {kSlotXTiling, 4}, {kSlotYTiling, 4}, {kSlotTileType, 1}, {kSlotSymmetry, 6}},
         300},
    };
    // The array is passed whole, so a new row is picked up without another change.
    module_rig::WritePictures(pictures, 50);
}
