// Wave: cosine-wave interference or smooth value noise, two pattern functions alternating in a
// checkerboard of PEL cells, filled ring by ring from the border inward.
#pragma once
#include <cstdint>

#include "core/module.h"

namespace mandra {

extern const ModuleOps kWaveOps;

// Control slots.
constexpr int kWaveSlotTypeI = 0;
constexpr int kWaveSlotTypeII = 1;
constexpr int kWaveSlotTextureType = 2;
constexpr int kWaveSlotXDensity = 3;
constexpr int kWaveSlotYDensity = 4;
constexpr int kWaveSlotTurbulence = 5;
constexpr int kWaveSlotTurbulenceType = 6;
constexpr int kWaveSlotParametric = 7;
constexpr int kWaveSlotDiffuse = 15;
constexpr int kWaveSlotBanding = 16;
constexpr int kWaveSlotPolarPixel = 17;
constexpr int kWaveSlotXPelSize = 18;
constexpr int kWaveSlotYPelSize = 19;

// The noise tables all Wave modules of one engine share; every Wave initialize rebuilds them.
// Lattice values carry the scale kWaveNoiseScale.
constexpr int32_t kNoiseLatticeSize = 2048;
constexpr int32_t kWaveVectorCount = 50;
constexpr float kWaveNoiseScale = 4.6566145e-10f;
struct WaveVector {
    float a, b, c;
};
struct WaveNoise {
    float lattice[kNoiseLatticeSize] = {};
    WaveVector vectors[kWaveVectorCount] = {};
    int32_t waves = 2;  // 2..5 cosine waves summed
};

// The tables of one of the 14 choices (0..13); choices 3 and 5..13 take their random numbers from
// ctx, in entry order.
void FillWaveNoise(EngineContext& ctx, WaveNoise& noise, int32_t choice);
// A quadratic B-spline value noise over the lattice; symmetric in the sign of each coordinate.
double ValueNoise3(const WaveNoise& noise, double x, double y, double z);
// The mean of |cos(b y) + cos(c z) + cos(a x)| over the first waves vectors, in single precision.
float CosineWaves(const WaveNoise& noise, float x, float y, float z);

// Read-only view of a running Wave, for tests and tools.
struct WaveView {
    int32_t type_i, type_ii, texture_type, folding, banding, divisor;
    int32_t x_noise, y_noise, x_wave, y_wave, x_pel, y_pel, polar_pixel;
    int32_t turbulence_type, turbulent, parametric;
    float turbulence;
};
bool InspectWave(const Module* m, WaveView& out);
// The module's shared noise tables (nullptr before allocate).
const WaveNoise* WaveNoiseOf(const Module* m);
// WaveSample at (x, y): a byte 0..235 of the texture; -1 without a texture.
int32_t WaveSample(Module* m, int32_t x, int32_t y);
// WavePixel at (x, y) of the whole module: one of the two types by the PEL checkerboard.
int32_t WavePixel(Module* m, int32_t x, int32_t y);
// Pixel function type (0..13) of the current texture at (x, y).
int32_t WaveTypePixel(Module* m, int32_t type, int32_t x, int32_t y);

}  // namespace mandra
