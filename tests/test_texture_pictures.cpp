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
#include "modules/wave.h"
#include "palette/palette.h"
#include "texture_rig.h"

using namespace mandra;
using mandra::testing_rig::TextureRig;

namespace {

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
    rig.ctx.random.seed(2026);
    StartPalette(*palette, rig.clock.now());
    Tick nextTick = rig.clock.now();
    rig.start();
    for (int frame = 0; frame < p.frames; ++frame) {
        rig.draw(1, 16);
        while (TickAfter(rig.clock.now(), nextTick)) {
            PaletteStep(*palette, nextTick);
            nextTick += static_cast<Tick>(std::max(1, PaletteCycleRate(*palette)));
        }
    }
    int drawn = 0;
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) drawn += rig.at(x, y) != 0;
    }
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
    const Picture pictures[] = {
        {"pattern-default", kTypePattern, {}, 90},
        {"pattern-tiles-mirrored", kTypePattern, {{kPatternXTiling, 3}, {kPatternYTiling, 2}, {kPatternType, 4}}, 90},
        {"pattern-folded-warped", kTypePattern,
         {{kPatternFolding, 3}, {kPatternType, 1}, {kPatternParametric, 1}, {kPatternTurbulence, 30}}, 90},
        {"pattern-checker-tiles", kTypePattern,
         {{kPatternXTiling, 4}, {kPatternYTiling, 3}, {kPatternTileType, 1}, {kPatternFolding, 1}}, 90},
        {"plasma-default", kTypePlasma, {}, 1500},
        {"plasma-tiles-mirrored", kTypePlasma,
         {{kPlasmaXTiling, 2}, {kPlasmaYTiling, 2}, {kPlasmaEffect, 0}, {kPlasmaRoughness, 30}}, 1500},
        {"plasma-fold-effect", kTypePlasma, {{kPlasmaEffect, 15}, {kPlasmaRoughness, 60}}, 1500},
        {"ray-default", kTypeRay, {}, 90},
        {"ray-unfolded", kTypeRay, {{kRayFolding, 0}, {kRayType, 3}}, 90},
        {"ray-tiles-type2", kTypeRay,
         {{kRayXTiling, 2}, {kRayYTiling, 2}, {kRayType, 2}, {kRayShiftRate, 40}, {kRayFolding, 1}}, 90},
        {"stain-default", kTypeStain, {}, 70},
        {"stain-tiles-mirrored", kTypeStain, {{kStainXTiling, 3}, {kStainYTiling, 2}, {kStainType, 5}, {kStainNodes, 4}}, 70},
        {"stain-folded-warped", kTypeStain,
         {{kStainFolding, 3}, {kStainType, 8}, {kStainNodes, 3}, {kStainParametric, 1}}, 70},
        {"stain-checker-turbulent", kTypeStain,
         {{kStainXTiling, 2}, {kStainYTiling, 2}, {kStainTileType, 1}, {kStainTurbulence, 40}, {kStainType, 0}}, 70},
        {"wave-default", kTypeWave, {}, 130},
        {"wave-noise-tiles", kTypeWave,
         {{kWaveTextureType, 1}, {kWaveXTiling, 3}, {kWaveYTiling, 2}, {kWaveSymmetry, 3}, {kWaveXDensity, 8}}, 130},
        {"wave-polar-cells", kTypeWave,
         {{kWaveTypeI, 0}, {kWaveTypeII, 4}, {kWaveXPelSize, 24}, {kWaveYPelSize, 24}, {kWavePolarPixel, 1},
          {kWaveSymmetry, 0}},
         130},
    };
    for (const Picture& p : pictures) Render(p, folder);
}
