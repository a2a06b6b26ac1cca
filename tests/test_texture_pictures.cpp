// Pictures of the texture modules under a running palette, for looking at. They are written only
// when MANDRA_TEXTURE_PICTURES names a folder; otherwise the runs are checked for drawing at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/surface_png.h"
#include "modules/pattern.h"
#include "modules/plasma.h"
#include "modules/ray.h"
#include "modules/stain.h"
#include "modules/tiling.h"
#include "modules/wave.h"
#include "palette/palette.h"
#include "texture_rig.h"

using namespace mandra;
using mandra::testing_rig::TextureRig;

namespace {

// Draws each texture module for a set number of frames while a palette cycles on the same surface,
// then checks that enough of the picture was drawn. The test holds a table of runs and hands each
// one to Render, which builds its own rig and palette, so one run's drawing does not carry over
// into the next. The environment variable decides only whether PNG files follow the check.
struct Picture {
    const char* file;
    int type;
    std::vector<std::pair<int, int32_t>> controls;
    int frames;
};

void Render(const Picture& p, const char* folder) {
    TextureRig rig(p.type, 640, 480, 2026);
    for (const auto& [slot, value] : p.controls) rig.set(slot, value);
    PaletteSettings settings{};
    ResetPaletteControls(settings);
    auto palette = CreatePaletteObject(rig.ctx, settings, rig.surface->colours(), rig.surface->colour_version());
    // The generator is seeded again here, so any numbers drawn while the palette was created do
    // not shift what follows.
    rig.ctx.random.seed(2026);
    StartPalette(*palette, rig.clock.now());
    Tick next_tick = rig.clock.now();
    rig.start();
    for (int frame = 0; frame < p.frames; ++frame) {
        rig.draw(1, 16);
        // Catches the palette up with the clock, rereading the rate after each step. If the clock
        // has moved on 16 from the start and the rate is 5, steps fall due at 0, 5, 10 and 15. The
        // floor of 1 matters: a rate of 0 would leave next_tick in place and the loop would never
        // end.
        while (TickAfter(rig.clock.now(), next_tick)) {
            PaletteStep(*palette, next_tick);
            next_tick += static_cast<Tick>(std::max(1, PaletteCycleRate(*palette)));
        }
    }
    int drawn = 0;
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) drawn += rig.at(x, y) != 0;
    }
    // More than a third of the frame must be non-zero, that is over 102400 of 307200 pixels.
    // EXPECT rather than ASSERT keeps the function going to DestroyPaletteObject below.
    EXPECT_GT(drawn, 640 * 480 / 3) << p.file;
    if (folder != nullptr) {
        const std::string base = std::string(folder) + "/" + p.file;
        EXPECT_TRUE(WritePng(base + ".png", *rig.surface)) << p.file;
        EXPECT_TRUE(WriteIndexPng(base + "-index.png", *rig.surface)) << p.file;
    }
    DestroyPaletteObject(palette);
}

}  // namespace

TEST(TexturePictures, DefaultsAndOptions) {
    const char* folder = std::getenv("MANDRA_TEXTURE_PICTURES");
    // Slots missing from a row keep the values the rig gives them. The file names must differ,
    // since each is the stem of two output files and a repeat would name the same files again.
    const Picture pictures[] = {
        {"pattern-default", kTypePattern, {}, 90},
        {"pattern-tiles-mirrored", kTypePattern, {{kSlotXTiling, 3}, {kSlotYTiling, 2}, {kPatternSlotType, 4}}, 90},
        {"pattern-folded-warped", kTypePattern,
         {{kPatternSlotFolding, 3}, {kPatternSlotType, 1}, {kPatternSlotParametric, 1}, {kPatternSlotTurbulence, 30}}, 90},
        {"pattern-checker-tiles", kTypePattern,
         {{kSlotXTiling, 4}, {kSlotYTiling, 3}, {kSlotTileType, 1}, {kPatternSlotFolding, 1}}, 90},
        {"plasma-default", kTypePlasma, {}, 1500},
        {"plasma-tiles-mirrored", kTypePlasma,
         {{kSlotXTiling, 2}, {kSlotYTiling, 2}, {kPlasmaSlotEffect, 0}, {kPlasmaSlotRoughness, 30}}, 1500},
        {"plasma-fold-effect", kTypePlasma, {{kPlasmaSlotEffect, 15}, {kPlasmaSlotRoughness, 60}}, 1500},
        {"ray-default", kTypeRay, {}, 90},
        {"ray-unfolded", kTypeRay, {{kRaySlotFolding, 0}, {kRaySlotType, 3}}, 90},
        {"ray-tiles-type2", kTypeRay,
         {{kSlotXTiling, 2}, {kSlotYTiling, 2}, {kRaySlotType, 2}, {kRaySlotShiftRate, 40}, {kRaySlotFolding, 1}}, 90},
        {"stain-default", kTypeStain, {}, 70},
        {"stain-tiles-mirrored", kTypeStain, {{kSlotXTiling, 3}, {kSlotYTiling, 2}, {kStainSlotType, 5}, {kStainSlotNodes, 4}}, 70},
        {"stain-folded-warped", kTypeStain,
         {{kStainSlotFolding, 3}, {kStainSlotType, 8}, {kStainSlotNodes, 3}, {kStainSlotParametric, 1}}, 70},
        {"stain-checker-turbulent", kTypeStain,
         {{kSlotXTiling, 2}, {kSlotYTiling, 2}, {kSlotTileType, 1}, {kStainSlotTurbulence, 40}, {kStainSlotType, 0}}, 70},
        {"wave-default", kTypeWave, {}, 130},
        {"wave-noise-tiles", kTypeWave,
         {{kWaveSlotTextureType, 1}, {kSlotXTiling, 3}, {kSlotYTiling, 2}, {kSlotSymmetry, 3}, {kWaveSlotXDensity, 8}}, 130},
        {"wave-polar-cells", kTypeWave,
         {{kWaveSlotTypeI, 0}, {kWaveSlotTypeII, 4}, {kWaveSlotXPelSize, 24}, {kWaveSlotYPelSize, 24}, {kWaveSlotPolarPixel, 1},
          {kSlotSymmetry, 0}},
         130},
    };
    for (const Picture& p : pictures) Render(p, folder);
}
