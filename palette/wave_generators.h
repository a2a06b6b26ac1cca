// Generators of the 2048-sample waves that the palette channels and the texture modules draw
// their colours from. Samples lie in -16383..16383.
#pragma once
#include <array>
#include <cstdint>

#include "core/sine_table.h"

namespace mandra {

struct EngineContext;

constexpr int kWaveTableSize = kSineTableSize;
using WaveTable = std::array<int32_t, kWaveTableSize>;

// The step that gives one period of a triangle over the table.
constexpr float kTriangleStep = 31.998047f;

// A triangle: v starts at 0.0 and moves by step per sample, bouncing off +-16383.
void MakeTriangleTable(WaveTable& table, float step = kTriangleStep);

// A copy of the shared sine table.
void CopySineTable(WaveTable& table);

// passes times, samples 1..2046 in increasing order become (previous + own + next) / 3, the
// previous one already replaced in this pass.
void SmoothWaveTable(WaveTable& table, int passes);

// 32..116 spikes of random sign and height, three samples wide, then 48..95 smoothing passes.
// Draws from the engine's generator in a fixed order, so a seed reproduces the wave.
void AddSpikes(EngineContext& ctx, WaveTable& table);

}  // namespace mandra
