/*
 * Turns a slice of interleaved PCM into left and right energies and a 16-band spectrum, and stores
 * both in a shared block. Analyze drives the rest: it reads the format back from the block, keeps
 * the raw bytes, cuts the slice to a power of two and splits the channels into the caller's
 * workspace. The energies then go into the peak window and the transform magnitudes into the
 * bands. The block carries the format and the peak window from one call to the next, while the
 * workspace holds only scratch arrays and cached plans. A usable format has to be in the block
 * first, or Analyze leaves it untouched.
 */
#include "audiotap/analyze.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace mandra {

namespace {

// Upper edges in Hz. The last one is half of 44100, so it also serves as the top of the spectrum
// when Analyze turns a bin number into a frequency.
constexpr float kBandEdges44k[kBandCount] = {300,  500,  700,  900,  1250, 1750,  2250,  2750,
                                             3500, 4500, 5500, 7000, 9000, 11000, 14000, 22050};
constexpr int kPlanCount = 13;  // 1 .. 4096 points, by log2

// Gives the plan slot for a transform size: 1024 points use slot 10. A size that is not a power of
// two would round up to the next slot.
int Log2(int power_of_two) {
    int k = 0;
    while ((1 << k) < power_of_two) ++k;
    return k;
}

size_t LargestPowerOfTwoNotAbove(size_t n) {
    if (n == 0) return 0;
    size_t p = 1;
    while (p * 2 <= n) p *= 2;
    return p;
}

// Builds the sample from little-endian bytes, so the data needs no alignment: FF FF becomes 65535
// and, after the cast, -1.
int16_t Sample16(const uint8_t* at) { return static_cast<int16_t>(at[0] | (at[1] << 8)); }

// Splits the first `frames` frames into left and right channel samples (mono: right unused).
void Deinterleave(const uint8_t* data, size_t frames, int channels, int bits, float* left, float* right) {
    const size_t bytes_per_sample = bits / 8;
    const size_t stride = bytes_per_sample * channels;
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t* frame = data + i * stride;
        if (bits == 16) {
            left[i] = Sample16(frame);
            if (channels == 2) right[i] = Sample16(frame + 2);
        } else {
            // 8-bit PCM is unsigned with silence at 128, so this centres it on 0 with a range of
            // -128 to 127.
            left[i] = static_cast<float>(frame[0]) - 128.0f;
            if (channels == 2) right[i] = static_cast<float>(frame[1]) - 128.0f;
        }
    }
}

float SumOfSquares(const float* samples, size_t count) {
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i) sum += samples[i] * samples[i];
    return sum;
}

// Copies the data to the raw area and fills the rest by repeating it from its start.
void StoreRaw(SpectrumFrame& block, const uint8_t* data, size_t n) {
    unsigned char* raw = block.raw_audio;
    if (n == 0) {
        std::memset(raw, 0, kRawAudioBytes);
        return;
    }
    // Needs n to be at most kRawAudioBytes, which Analyze ensures by clamping the length first.
    std::memcpy(raw, data, n);
    for (size_t filled = n; filled < kRawAudioBytes;) {
        const size_t chunk = std::min(n, kRawAudioBytes - filled);
        std::memcpy(raw + filled, data, chunk);
        filled += chunk;
    }
}

void UpdatePeakWindow(SpectrumFrame& block, float left, float right, float full_scale) {
    const uint32_t count = block.window_count.load();
    // ">=" rather than "==": a window shortened by the saver, or a length of 0 in a block nobody
    // has set up, restarts the window instead of letting the count run away.
    if (count >= block.window_length.load()) {
        // The first slice of a window replaces the old peaks even when it is quieter. With a
        // length of 3 the count runs 1, 2, 3 and the fourth call starts again at 1.
        block.window_count.store(1);
        block.full_scale_energy.store(full_scale);
        block.left_energy.store(left);
        block.right_energy.store(right);
        return;
    }
    block.window_count.store(count + 1);
    if (full_scale > block.full_scale_energy.load()) block.full_scale_energy.store(full_scale);
    if (left > block.left_energy.load()) block.left_energy.store(left);
    if (right > block.right_energy.load()) block.right_energy.store(right);
}

}  // namespace

bool IsAnalysable(const PcmFormat& f) {
    return f.format_tag == kWaveFormatPcm && (f.channels == 1 || f.channels == 2) &&
           (f.bits_per_sample == 8 || f.bits_per_sample == 16);
}

void StoreWaveFormat(WaveFormatEx& out, const PcmFormat& f) {
    // 16-bit stereo gives 2 * 2 = 4 bytes per frame, hence 176400 bytes per second at 44100 Hz.
    const uint16_t block_align = static_cast<uint16_t>(f.channels * (f.bits_per_sample / 8));
    out.format_tag.store(f.format_tag);
    out.channels.store(f.channels);
    out.samples_per_sec.store(f.samples_per_sec);
    out.avg_bytes_per_sec.store(f.samples_per_sec * block_align);
    out.block_align.store(block_align);
    out.bits_per_sample.store(f.bits_per_sample);
    out.extra_size.store(0);
}

PcmFormat LoadWaveFormat(const WaveFormatEx& in) {
    PcmFormat f;
    f.format_tag = in.format_tag.load();
    f.channels = in.channels.load();
    f.samples_per_sec = in.samples_per_sec.load();
    f.bits_per_sample = in.bits_per_sample.load();
    return f;
}

BandEdges BandEdgesForRate(uint32_t samples_per_sec) {
    // A half rate of 5512.5 (which would quarter the table) cannot come from an integer rate.
    const float factor = samples_per_sec / 2 == 11025 ? 0.5f : 1.0f;
    BandEdges edges;
    for (int k = 0; k < kBandCount; ++k) edges.hz[k] = kBandEdges44k[k] * factor;
    return edges;
}

struct FftWorkspace::Plans {
    std::array<kiss_fftr_cfg, kPlanCount> cfg{};
    // A real transform yields points/2 + 1 bins, from 0 Hz up to and including half the sample
    // rate.
    std::vector<kiss_fft_cpx> bins = std::vector<kiss_fft_cpx>(kMaxTransformPoints / 2 + 1);
};

FftWorkspace::FftWorkspace() : plans_(std::make_unique<Plans>()) {}

// Defined here because the unique_ptr can only delete Plans where that type is complete.
FftWorkspace::~FftWorkspace() {
    for (kiss_fftr_cfg cfg : plans_->cfg) {
        if (cfg != nullptr) kiss_fftr_free(cfg);
    }
}

void FftWorkspace::Magnitudes(const float* samples, int points, float* out) {
    // A reference into the cache, so a plan allocated below stays for later calls of the same
    // size.
    kiss_fftr_cfg& cfg = plans_->cfg[Log2(points)];
    if (cfg == nullptr) cfg = kiss_fftr_alloc(points, 0, nullptr, nullptr);
    // The slot stays null after a failed allocation, so the next call tries again; this one
    // reports silence.
    if (cfg == nullptr) {
        std::fill(out, out + points / 2, 0.0f);
        return;
    }
    kiss_fftr(cfg, samples, plans_->bins.data());
    for (int i = 0; i < points / 2; ++i) {
        const kiss_fft_cpx c = plans_->bins[i];
        const float m = std::sqrt(c.r * c.r + c.i * c.i);
        // A NaN would otherwise spread through the band sum and std::min into the block.
        out[i] = std::isnan(m) ? 0.0f : m;
    }
}

void Analyze(SpectrumFrame* block, const BandEdges& edges, const uint8_t* data, size_t length, Tick now,
             FftWorkspace& workspace) {
    if (block == nullptr || block->player_minor.load() == 0) return;
    const PcmFormat format = LoadWaveFormat(block->format);
    if (!IsAnalysable(format)) return;
    const int channels = format.channels;
    const int bits = format.bits_per_sample;

    const size_t n = std::min(length, static_cast<size_t>(kRawAudioBytes));
    StoreRaw(*block, data, n);

    // With n = 600 and 16-bit stereo, p is 512 and frames is 128. A frame is 1, 2 or 4 bytes, so
    // frames is again a power of two, or 0 when p is smaller than one frame.
    const size_t p = LargestPowerOfTwoNotAbove(n);
    const size_t frames = p / (channels * (bits / 8));

    FftWorkspace& w = workspace;
    Deinterleave(data, frames, channels, bits, w.left_samples, w.right_samples);

    float left = SumOfSquares(w.left_samples, frames);
    float right = channels == 2 ? SumOfSquares(w.right_samples, frames) : left;
    // Grows with the number of frames, so energy divided by full scale does not depend on the
    // slice length.
    const float full_scale = static_cast<float>(frames) * (bits == 16 ? kEnergyFullScale16 : kEnergyFullScale8);
    if (block->auto_gain.load() == 0) {
        left = std::min(left, full_scale);
        right = std::min(right, full_scale);
    }
    UpdatePeakWindow(*block, left, right, full_scale);

    float left_bands[kBandCount] = {};
    float right_bands[kBandCount] = {};
    const int half = static_cast<int>(frames / 2);
    if (half > 0) {
        w.Magnitudes(w.left_samples, static_cast<int>(frames), w.left_magnitudes);
        const float* right_magnitudes = w.left_magnitudes;  // mono: a copy of the left result
        if (channels == 2) {
            w.Magnitudes(w.right_samples, static_cast<int>(frames), w.right_magnitudes);
            right_magnitudes = w.right_magnitudes;
        }

        const float top = edges.hz[kBandCount - 1];
        int band = 0;
        for (int i = 0; i < half; ++i) {
            // Bin i lies at i * top / half Hz: with half = 256 and top = 22050, bin 4 is at about
            // 345 Hz, past the 300 Hz edge, and opens band 1. The index test keeps the last band
            // open for the remaining bins.
            if (band < kBandCount - 1 && static_cast<float>(i) * top / static_cast<float>(half) > edges.hz[band]) ++band;
            left_bands[band] += w.left_magnitudes[i];
            right_bands[band] += right_magnitudes[i];
        }
    }

    const float band_full_scale = static_cast<float>(frames) * (bits == 16 ? kBandFullScale16 : kBandFullScale8);
    block->full_scale_band.store(band_full_scale);
    for (int k = 0; k < kBandCount; ++k) {
        // A band adds up several bins and can exceed the figure for a single sine, so it is capped
        // to keep its ratio to full scale within 1.
        block->left_bands[k].store(std::min(left_bands[k], band_full_scale));
        block->right_bands[k].store(std::min(right_bands[k], band_full_scale));
    }
    block->analysis_tick.store(now);
}

}  // namespace mandra
