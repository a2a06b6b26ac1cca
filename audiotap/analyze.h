// The measurement the audio tap publishes: left and right energy with their peak window, and a
// 16-band magnitude spectrum, computed from raw PCM bytes in the format held by the shared block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/clock.h"
#include "sound/spectrum_frame.h"

namespace mandra {

// The format of the audio as the block's WAVEFORMATEX describes it.
struct PcmFormat {
    uint16_t format_tag = 0;  // 1 = PCM
    uint16_t channels = 0;
    uint32_t samples_per_sec = 0;
    uint16_t bits_per_sample = 0;
};

constexpr uint16_t kWaveFormatPcm = 1;

// Only these formats are analysed: PCM, 1 or 2 channels, 8 or 16 bits.
bool IsAnalysable(const PcmFormat& format);

// Fills the 18-byte WAVEFORMATEX of a PCM format (extra size 0).
void StoreWaveFormat(WaveFormatEx& out, const PcmFormat& format);
PcmFormat LoadWaveFormat(const WaveFormatEx& in);

// Upper edges in Hz of the 16 bands. All 0 until a format is accepted (every bin in band 0).
struct BandEdges {
    float hz[kBandCount] = {};
};

// The working edges for a sample rate: the 44 100 Hz table, halved when half the rate is 11025.
BandEdges BandEdgesForRate(uint32_t samples_per_sec);

// Full-scale figures per frame of samples.
constexpr float kEnergyFullScale16 = 1073741824.0f;  // 32768^2
constexpr float kEnergyFullScale8 = 16384.0f;        // 128^2
constexpr float kBandFullScale16 = 16384.0f;         // magnitude of a full-scale sine: 32768 * frames / 2
constexpr float kBandFullScale8 = 64.0f;             // 128 * frames / 2

constexpr int kMaxTransformPoints = 4096;

// Transform plans and scratch space, reused between analyses so that the 20 ms worker does not
// allocate. One per thread.
class FftWorkspace {
public:
    FftWorkspace();
    ~FftWorkspace();
    FftWorkspace(const FftWorkspace&) = delete;
    FftWorkspace& operator=(const FftWorkspace&) = delete;

    // Magnitudes of bins 0 .. points/2 - 1 of the DFT of `samples` (points a power of two, 2 to
    // 4096), written to `out`.
    void Magnitudes(const float* samples, int points, float* out);

    float left_samples[kMaxTransformPoints];
    float right_samples[kMaxTransformPoints];
    float left_magnitudes[kMaxTransformPoints / 2];
    float right_magnitudes[kMaxTransformPoints / 2];

private:
    struct Plans;
    std::unique_ptr<Plans> plans_;
};

// Measures `length` bytes of audio and publishes the result in the block. Does nothing when
// there is no block, when the player's minor version is 0, or when the block's format is not one
// that can be analysed. `now` is stamped as the time of the analysis.
void Analyze(SpectrumFrame* block, const BandEdges& edges, const uint8_t* data, size_t length, Tick now,
             FftWorkspace& workspace);

}  // namespace mandra
