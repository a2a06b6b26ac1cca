/*
 * Checks the audio analysis from a single buffer up to the tap with its worker thread. Samples()
 * turns wave functions into interleaved PCM, MakeBlock() supplies a zeroed block with a player
 * present, and Analyze() writes energies, band values, full-scale figures and a raw copy into that
 * block. The ring tests cover how buffers become timed slots and which slot counts as heard. The
 * TapCore tests join both: AcceptFormat and Transform fill the ring, Run, Pause and Stop set the
 * state, and Step analyses. Times and ticks are passed in as plain numbers, so most results do not
 * depend on a clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "audiotap/analyze.h"
#include "audiotap/tap_core.h"

using namespace mandra;

namespace {

constexpr double kPi = 3.14159265358979323846;

PcmFormat Pcm(uint16_t channels, uint16_t bits, uint32_t rate = 44100) {
    return PcmFormat{kWaveFormatPcm, channels, rate, bits};
}

// The player versions are set because Analyze() leaves a block with minor version 0 alone. A
// window length of 1 restarts the peak window at each analysis, so a test sees the values of its
// own buffer and no held peak, unless it sets another length.
std::unique_ptr<SpectrumFrame> MakeBlock(const PcmFormat& format) {
    auto block = std::make_unique<SpectrumFrame>();
    std::memset(block.get(), 0, sizeof(SpectrumFrame));
    block->player_major.store(1);
    block->player_minor.store(1);
    block->window_length.store(1);
    block->auto_gain.store(1);
    StoreWaveFormat(block->format, format);
    return block;
}

using Wave = std::function<double(size_t frame)>;

// Interleaved PCM of `frames` frames; 8-bit samples are offset by 128.
std::vector<uint8_t> Samples(const PcmFormat& f, size_t frames, const Wave& left, const Wave& right = nullptr) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < f.channels; ++c) {
            // Only the second channel can have a wave of its own. Without `right`, the left
            // function is called again for each channel of the frame, which matters for functions
            // that return something new on each call.
            const double v = (c == 1 && right) ? right(i) : left(i);
            if (f.bits_per_sample == 16) {
                const int16_t s = static_cast<int16_t>(std::lround(v));
                // Low byte first, the order of little-endian 16-bit PCM.
                out.push_back(static_cast<uint8_t>(s & 0xFF));
                out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
            } else {
                // Values from -128 to 127 fit: -127 becomes 1, 0 becomes 128 and 127 becomes 255.
                out.push_back(static_cast<uint8_t>(std::lround(v) + 128));
            }
        }
    }
    return out;
}

// The wave makes exactly `bin` whole turns in `points` frames, so a transform of that length finds
// all of it in one bin and nothing leaks into the neighbours.
Wave CosineAtBin(double amplitude, int bin, size_t points) {
    return [=](size_t i) { return amplitude * std::cos(2.0 * kPi * bin * static_cast<double>(i) / points); };
}
Wave Constant(double v) {
    return [=](size_t) { return v; };
}

// Of equal bands the lowest wins, and a block of zeros therefore gives band 0.
int LoudestBand(const F32 (&bands)[kBandCount]) {
    int best = 0;
    for (int k = 1; k < kBandCount; ++k) {
        if (bands[k].load() > bands[best].load()) best = k;
    }
    return best;
}

// The workspace is kept from one Run to the next within a test, as a caller that analyses
// repeatedly would do. The default tick 77 is a marker that a test can look for in the block.
struct AnalyzeTest : ::testing::Test {
    FftWorkspace workspace;
    void Run(SpectrumFrame* block, const std::vector<uint8_t>& data, Tick now = 77, uint32_t rate = 44100) {
        Analyze(block, BandEdgesForRate(rate), data.data(), data.size(), now, workspace);
    }
};

}  // namespace

// 4096 bytes of 44 100 Hz 16-bit stereo: a 1024-point transform, bins of 43 Hz, bins 0-6 in band 0.
TEST_F(AnalyzeTest, BinsFallIntoTheirBands) {
    struct Case { int bin; int band; };
    // The first edge is 300 Hz at this rate: bin 6 lies at 6 * 44100 / 1024 = 258.4 Hz and stays
    // in band 0, bin 7 at 301.5 Hz moves to band 1. Bin 511 is the last one below half the
    // transform length.
    const Case cases[] = {{1, 0}, {6, 0}, {7, 1}, {11, 1}, {12, 2}, {23, 4}, {30, 5}, {100, 9}, {400, 15}, {511, 15}};
    const PcmFormat f = Pcm(2, 16);
    for (const Case& c : cases) {
        auto block = MakeBlock(f);
        const auto data = Samples(f, 1024, CosineAtBin(10000, c.bin, 1024));
        ASSERT_EQ(data.size(), 4096u);
        Run(block.get(), data);
        EXPECT_EQ(LoudestBand(block->left_bands), c.band) << "bin " << c.bin;
        EXPECT_EQ(LoudestBand(block->right_bands), c.band) << "bin " << c.bin;
        // A cosine of amplitude A on a bin has the magnitude A * N / 2 there and nothing elsewhere.
        EXPECT_NEAR(block->left_bands[c.band].load(), 10000.0f * 512, 10000.0f * 512 * 1e-3) << "bin " << c.bin;
    }
}

// The full-scale figures depend on the format and the number of frames, not on the samples, so
// silence is enough to check them. Per frame the energy is the square of the greatest amplitude,
// 32768 * 32768 = 1073741824 or 128 * 128 = 16384, and the band figure is half that amplitude,
// 16384 or 64.
TEST_F(AnalyzeTest, FullScaleFiguresPerFormat) {
    struct Case { PcmFormat format; size_t bytes; float frames; float energy_per_frame; float band_per_frame; };
    const Case cases[] = {
        {Pcm(2, 16), 4096, 1024, 1073741824.0f, 16384.0f},
        {Pcm(1, 16), 4096, 2048, 1073741824.0f, 16384.0f},
        {Pcm(2, 8), 4096, 2048, 16384.0f, 64.0f},
        {Pcm(1, 8), 4096, 4096, 16384.0f, 64.0f},
        {Pcm(2, 16), 128, 32, 1073741824.0f, 16384.0f},
    };
    for (const Case& c : cases) {
        auto block = MakeBlock(c.format);
        // Bytes per frame: 16-bit stereo has 2 * 16 / 8 = 4, so 4096 bytes are 1024 frames and 128
        // bytes are 32.
        const size_t frames = c.bytes / (c.format.channels * c.format.bits_per_sample / 8);
        Run(block.get(), Samples(c.format, frames, Constant(0)));
        EXPECT_FLOAT_EQ(block->full_scale_energy.load(), c.frames * c.energy_per_frame);
        EXPECT_FLOAT_EQ(block->full_scale_band.load(), c.frames * c.band_per_frame);
        EXPECT_EQ(block->window_count.load(), 1u);
        EXPECT_EQ(block->analysis_tick.load(), 77u);
    }
}

// A full-scale square wave reads just under full scale in 16 bits and in 8 bits alike.
TEST_F(AnalyzeTest, FullScaleSquareWaveEnergy) {
    for (uint16_t bits : {16, 8}) {
        const PcmFormat f = Pcm(2, bits);
        const double top = bits == 16 ? 32767 : 127;
        auto block = MakeBlock(f);
        const size_t frames = 4096 / (2 * bits / 8);
        // The sign flips every 8 frames, but each sample has the same square. The ratio is then
        // (32767 / 32768)^2 = 0.9999 in 16 bits and (127 / 128)^2 = 0.984 in 8 bits, which is why
        // the lower bound is 0.98.
        Run(block.get(), Samples(f, frames, [=](size_t i) { return (i / 8) % 2 ? top : -top; }));
        const float ratio = block->left_energy.load() / block->full_scale_energy.load();
        EXPECT_GT(ratio, 0.98f) << bits;
        EXPECT_LE(ratio, 1.0f) << bits;
    }
}

TEST_F(AnalyzeTest, LeftOnlySignalLeavesTheRightSilent) {
    const PcmFormat f = Pcm(2, 16);
    auto block = MakeBlock(f);
    // Bin 23 belongs to band 4. Its magnitude there is about 8000 * 512 = 4.1 million and the
    // energy about 1024 * 8000^2 / 2 = 3.3e10, both well above the bounds below.
    Run(block.get(), Samples(f, 1024, CosineAtBin(8000, 23, 1024), Constant(0)));
    EXPECT_GT(block->left_energy.load(), 1e9f);
    EXPECT_FLOAT_EQ(block->right_energy.load(), 0.0f);
    EXPECT_GT(block->left_bands[4].load(), 1e6f);
    EXPECT_FLOAT_EQ(block->right_bands[4].load(), 0.0f);
}

// A mono stream has no second channel to measure, yet readers of the block find both sides filled
// with equal values, in the energy and in each band.
TEST_F(AnalyzeTest, MonoCopiesTheLeftResultToTheRight) {
    for (uint16_t bits : {16, 8}) {
        const PcmFormat f = Pcm(1, bits);
        auto block = MakeBlock(f);
        // 90 keeps the 8-bit wave inside its range of 127.
        const double amplitude = bits == 16 ? 9000 : 90;
        Run(block.get(), Samples(f, 2048, CosineAtBin(amplitude, 100, 2048)));
        EXPECT_GT(block->left_energy.load(), 0.0f);
        EXPECT_FLOAT_EQ(block->right_energy.load(), block->left_energy.load());
        for (int k = 0; k < kBandCount; ++k) EXPECT_FLOAT_EQ(block->right_bands[k].load(), block->left_bands[k].load());
    }
}

TEST_F(AnalyzeTest, EightBitSamplesAreCentredOn128) {
    const PcmFormat f = Pcm(2, 8);
    auto block = MakeBlock(f);
    // Left all 128 (silence), right all 255 (+127).
    std::vector<uint8_t> data;
    for (int i = 0; i < 2048; ++i) {
        data.push_back(128);
        data.push_back(255);
    }
    Run(block.get(), data);
    // Read without the offset of 128, the left side would show 128 * 128 for each frame instead of
    // nothing.
    EXPECT_FLOAT_EQ(block->left_energy.load(), 0.0f);
    // Summed in single precision, so the last digits of a long sum are rounded away.
    EXPECT_NEAR(block->right_energy.load(), 2048.0f * 127 * 127, 2048.0f * 127 * 127 * 1e-4f);
}

// 3000 bytes are analysed as 2048; the raw area holds them followed by their first 1096 bytes.
TEST_F(AnalyzeTest, ShortBufferUsesTheLargestPowerOfTwoAndRepeatsTheRawData) {
    const PcmFormat f = Pcm(2, 16);
    auto block = MakeBlock(f);
    // 512 frames (2048 bytes) of 100, then 238 frames of 30000 that the energy must not see.
    const auto data = Samples(f, 750, [](size_t i) { return i < 512 ? 100.0 : 30000.0; });
    ASSERT_EQ(data.size(), 3000u);
    Run(block.get(), data);
    // Only the first 512 frames count: 512 * 100^2 = 5.12 million. The 238 loud frames behind them
    // would have added more than 2e11.
    EXPECT_FLOAT_EQ(block->left_energy.load(), 512.0f * 100 * 100);
    EXPECT_FLOAT_EQ(block->full_scale_energy.load(), 512.0f * 1073741824.0f);
    EXPECT_EQ(std::memcmp(block->raw_audio, data.data(), 3000), 0);
    // The raw area holds 4096 bytes, so after the 3000 given ones there is room for 1096 more,
    // taken again from the start of the buffer.
    EXPECT_EQ(std::memcmp(block->raw_audio + 3000, data.data(), 1096), 0);
}

TEST_F(AnalyzeTest, LongBufferIsCutTo4096Bytes) {
    const PcmFormat f = Pcm(2, 16);
    auto block = MakeBlock(f);
    // 1500 frames are 6000 bytes. The loud part starts at frame 1024, exactly at the cut, so one
    // frame too many would already change the energy.
    const auto data = Samples(f, 1500, [](size_t i) { return i < 1024 ? 10.0 : 20000.0; });
    Run(block.get(), data);
    EXPECT_FLOAT_EQ(block->left_energy.load(), 1024.0f * 100);
    EXPECT_EQ(std::memcmp(block->raw_audio, data.data(), 4096), 0);
}

TEST_F(AnalyzeTest, TinyAndEmptyBuffersPublishSilence) {
    const PcmFormat f = Pcm(2, 16);
    // With 4 bytes a frame, 0, 1 and 3 bytes hold no whole frame, 4 bytes hold one and 8 hold two.
    // The tick is published in each case, so a reader can tell that an analysis took place.
    for (size_t bytes : {0u, 1u, 3u, 4u, 8u}) {
        auto block = MakeBlock(f);
        // Filled with a foreign value first, so that raw bytes the analysis failed to write would
        // show.
        std::memset(block->raw_audio, 0xAB, kRawAudioBytes);
        const std::vector<uint8_t> data(bytes, 0x7F);
        Analyze(block.get(), BandEdgesForRate(44100), data.data(), data.size(), 5, workspace);
        EXPECT_EQ(block->analysis_tick.load(), 5u) << bytes;
        EXPECT_FLOAT_EQ(block->full_scale_energy.load(), static_cast<float>(bytes / 4) * 1073741824.0f) << bytes;
        if (bytes == 0) {
            EXPECT_EQ(block->raw_audio[0], 0);
            EXPECT_EQ(block->raw_audio[4095], 0);
        } else {
            // Even a single byte is repeated until the whole raw area is filled; only an empty
            // buffer leaves zeros.
            EXPECT_EQ(block->raw_audio[4095], 0x7F) << bytes;
        }
    }
}

// In each of these cases the block must stay exactly as it was. The energy 123 and the tick 9 are
// planted beforehand, and the tick 500 given to Run must not appear.
TEST_F(AnalyzeTest, NothingHappensWithoutAPlayerOrAUsableFormat) {
    struct Case { const char* what; uint16_t minor; PcmFormat format; };
    const Case cases[] = {
        {"player minor version 0", 0, Pcm(2, 16)},
        {"float format tag", 1, PcmFormat{3, 2, 44100, 32}},
        {"no format yet", 1, PcmFormat{}},
        {"six channels", 1, Pcm(6, 16)},
        {"24 bits", 1, Pcm(2, 24)},
    };
    for (const Case& c : cases) {
        auto block = MakeBlock(c.format);
        block->player_minor.store(c.minor);
        block->left_energy.store(123.0f);
        block->analysis_tick.store(9);
        // The data itself is good 16-bit stereo throughout, so what stops the analysis is the
        // block and not the buffer.
        Run(block.get(), Samples(Pcm(2, 16), 1024, Constant(1000)), 500);
        EXPECT_EQ(block->analysis_tick.load(), 9u) << c.what;
        EXPECT_FLOAT_EQ(block->left_energy.load(), 123.0f) << c.what;
        EXPECT_EQ(block->raw_audio[0], 0) << c.what;
    }
    const auto data = Samples(Pcm(2, 16), 1024, Constant(1000));
    // Without a block the call has to return quietly; getting past this line is the whole check.
    Analyze(nullptr, BandEdgesForRate(44100), data.data(), data.size(), 1, workspace);
}

TEST_F(AnalyzeTest, BandValuesAreLimitedToTheBandFullScale) {
    const PcmFormat f = Pcm(2, 16);
    auto block = MakeBlock(f);
    // A fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-32768, 32767);
    Run(block.get(), Samples(f, 1024, [&](size_t) { return noise(random); }));
    const float limit = block->full_scale_band.load();
    EXPECT_FLOAT_EQ(block->left_bands[15].load(), limit);  // 187 bins of full-scale noise
    for (int k = 0; k < kBandCount; ++k) EXPECT_LE(block->left_bands[k].load(), limit);
}

// Band edges that no format has filled in sort every bin into band 0, so a strong tone at bin 300
// turns up there and the other bands stay at exactly zero.
TEST_F(AnalyzeTest, BeforeAnyFormatEveryBinIsInBandZero) {
    const PcmFormat f = Pcm(2, 16);
    auto block = MakeBlock(f);
    const auto data = Samples(f, 1024, CosineAtBin(10000, 300, 1024));
    Analyze(block.get(), BandEdges{}, data.data(), data.size(), 1, workspace);
    EXPECT_GT(block->left_bands[0].load(), 1e6f);
    for (int k = 1; k < kBandCount; ++k) EXPECT_FLOAT_EQ(block->left_bands[k].load(), 0.0f);
}

TEST(BandEdges, HalvedOnlyWhenHalfTheRateIs11025) {
    struct Case { uint32_t rate; float top; float first; };
    // Half the rate is taken in whole numbers, so 22051 / 2 is 11025 as well and halves the edges.
    // 11025 and 8000 give 5512 and 4000 and keep the full ones, although they are lower rates.
    const Case cases[] = {{44100, 22050, 300}, {48000, 22050, 300}, {22050, 11025, 150},
                          {22051, 11025, 150}, {11025, 22050, 300}, {8000, 22050, 300}};
    for (const Case& c : cases) {
        const BandEdges e = BandEdgesForRate(c.rate);
        EXPECT_FLOAT_EQ(e.hz[15], c.top) << c.rate;
        EXPECT_FLOAT_EQ(e.hz[0], c.first) << c.rate;
    }
}

// Window of 3: a loud analysis is held until the window restarts.
TEST_F(AnalyzeTest, PeakWindowHoldsTheHighestUntilItRestarts) {
    const PcmFormat f = Pcm(2, 16);
    auto block = MakeBlock(f);
    block->window_length.store(3);
    const auto loud = Samples(f, 1024, Constant(1000));
    const auto quiet = Samples(f, 1024, Constant(10));
    struct Step { const std::vector<uint8_t>* data; uint32_t count; float left; };
    // Loud frames give 1024 * 1000^2 = 1024e6, quiet ones 1024 * 10^2 = 102400. The first window
    // keeps the loud value through counts 2 and 3. The fourth analysis finds the count at the
    // length, restarts at 1 and shows its own quiet value, and the fifth raises the new window
    // again.
    const Step steps[] = {
        {&loud, 1, 1024e6f}, {&quiet, 2, 1024e6f}, {&quiet, 3, 1024e6f}, {&quiet, 1, 102400.0f}, {&loud, 2, 1024e6f},
    };
    for (const Step& s : steps) {
        Run(block.get(), *s.data);
        EXPECT_EQ(block->window_count.load(), s.count);
        EXPECT_FLOAT_EQ(block->left_energy.load(), s.left);
    }
}

TEST_F(AnalyzeTest, PeakWindowRestartsWhenTheCountIsAtOrPastTheLength) {
    const PcmFormat f = Pcm(2, 16);
    const auto quiet = Samples(f, 1024, Constant(10));
    struct Case { uint32_t length; uint32_t count_before; };
    // In each pair the count has already reached the length, including the length 0, so the
    // analysis must start a new window and not count on towards a value it will never meet.
    for (const Case& c : {Case{0, 0}, Case{0, 1}, Case{2, 5}, Case{1, 1}}) {
        auto block = MakeBlock(f);
        block->window_length.store(c.length);
        block->window_count.store(c.count_before);
        // Higher than the quiet buffer can give, so it would survive if the window did not
        // restart.
        block->left_energy.store(1e12f);
        Run(block.get(), quiet);
        EXPECT_EQ(block->window_count.load(), 1u) << c.length << " " << c.count_before;
        EXPECT_FLOAT_EQ(block->left_energy.load(), 102400.0f);
    }
}

TEST(SampleRing, CutsBuffersIntoSlotsWithTheirStartTimes) {
    SampleRing ring;
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    ring.Write(data.data(), data.size(), 1000, 2000);
    // Two whole slots; the trailing 1808 bytes are dropped.
    EXPECT_EQ(ring.write_index(), 2);
    const RingSlot first = ring.SlotAt(0);
    const RingSlot second = ring.SlotAt(1);
    EXPECT_EQ(first.start, 1000);
    // The duration is shared out by bytes: the second slot begins 4096 of 10000 bytes into a span
    // of 1000, and 4096000 / 10000 is 409 in whole numbers, so it starts at 1409.
    EXPECT_EQ(second.start, 1000 + 4096 * 1000 / 10000);
    EXPECT_EQ(first.length, 4096u);
    EXPECT_EQ(second.length, 4096u);
    EXPECT_EQ(std::memcmp(second.data, data.data() + 4096, 4096), 0);
}

TEST(SampleRing, AShortBufferFillsOneSlotAndZeroesTheRest) {
    SampleRing ring;
    const std::vector<uint8_t> full(4096, 0xFF);
    // One full buffer for each slot takes the write index once round to 0. The next write then
    // lands on old 0xFF bytes, and any that it does not clear would be seen.
    for (int i = 0; i < kRingSlots; ++i) ring.Write(full.data(), full.size(), i, i + 1);
    ASSERT_EQ(ring.write_index(), 0);
    const std::vector<uint8_t> part(3000, 0x11);
    ring.Write(part.data(), part.size(), 500, 600);
    const RingSlot slot = ring.SlotAt(0);
    EXPECT_EQ(slot.length, 3000u);
    EXPECT_EQ(slot.data[2999], 0x11);
    EXPECT_EQ(slot.data[3000], 0);
    EXPECT_EQ(slot.data[4095], 0);
    // An empty buffer (and one without a duration) still takes a slot.
    ring.Write(nullptr, 0, 700, 700);
    // The slot held 4096 bytes before; an empty buffer must set its length to 0 and not leave the
    // old sound in place.
    EXPECT_EQ(ring.SlotAt(1).length, 0u);
    EXPECT_EQ(ring.SlotAt(1).start, 700);
    EXPECT_EQ(ring.write_index(), 2);
}

TEST(SampleRing, PicksTheSlotBeingHeard) {
    SampleRing ring;
    // Slots 0..127 start at 1000, 1010, ... and hold their own index.
    for (int i = 0; i < kRingSlots; ++i) {
        const std::vector<uint8_t> data(4096, static_cast<uint8_t>(i));
        // Each buffer is exactly one slot long, so slot i starts at 1000 + 10 * i.
        ring.Write(data.data(), data.size(), 1000 + 10 * i, 1010 + 10 * i);
    }
    ring.Write(std::vector<uint8_t>(4096, 200).data(), 4096, 2280, 2290);  // overwrites slot 0
    struct Case { int64_t now; uint8_t slot_content; };
    // The slot heard is the newest one that starts at or before `now`. For 2275 that is slot 127,
    // which starts at 2270, because the rewritten slot 0 starts at 2280. The write index is 1 by
    // then, which makes slot 1 the oldest.
    const Case cases[] = {
        {1015, 1},      // between the starts of slots 1 and 2
        {1010, 1},      // exactly at a start
        {5000, 200},    // the newest
        {2275, 127},
        {0, 1},         // everything is later: the search ends at the write index, the oldest slot
    };
    uint8_t out[4096];
    for (const Case& c : cases) {
        EXPECT_EQ(ring.CopyHeard(c.now, out), 4096u) << c.now;
        EXPECT_EQ(out[100], c.slot_content) << c.now;
    }
    ring.Clear();
    EXPECT_EQ(ring.write_index(), 0);
    // A cleared ring has nothing to hear, whatever the time asked for.
    EXPECT_EQ(ring.CopyHeard(5000, out), 0u);
}

namespace {

// A tap on a block that has a player but no format yet. The block is declared before the core
// because the core is built from its pointer and must be destroyed first.
struct TapCoreTest : ::testing::Test {
    std::unique_ptr<SpectrumFrame> block = MakeBlock(PcmFormat{});
    TapCore core{block.get()};
    PcmFormat format = Pcm(2, 16);

    // Adds one slot: 1024 frames of 4 bytes are 4096 bytes. The duration of 232200 is what 1024
    // frames last at 44 100 Hz, 23.22 ms, counted in units of 100 ns.
    void Feed(int16_t value, int64_t start) {
        const auto data = Samples(format, 1024, Constant(value));
        core.Transform(data.data(), data.size(), start, start + 232200);
    }
};

}  // namespace

TEST_F(TapCoreTest, AcceptedFormatReachesTheBlockOnlyWithAPlayer) {
    block->player_minor.store(0);
    core.AcceptFormat(format);
    EXPECT_EQ(block->format.format_tag.load(), 0);
    // The band edges follow the format at once, even though nothing is written to the block yet.
    EXPECT_FLOAT_EQ(core.edges().hz[15], 22050.0f);
    // The player turns up after negotiation: the next buffer brings the format along.
    block->player_minor.store(3);
    Feed(0, 0);
    EXPECT_EQ(block->format.format_tag.load(), 1);
    EXPECT_EQ(block->format.channels.load(), 2);
    EXPECT_EQ(block->format.samples_per_sec.load(), 44100u);
    // 44100 frames of 4 bytes each.
    EXPECT_EQ(block->format.avg_bytes_per_sec.load(), 176400u);
    EXPECT_EQ(block->format.block_align.load(), 4);
    EXPECT_EQ(block->format.bits_per_sample.load(), 16);
    EXPECT_EQ(block->format.extra_size.load(), 0);
}

// The streaming thread renegotiates while the worker analyses: the worker must never see half of
// a new format in the block (the ThreadSanitizer build checks the two threads are ordered).
TEST_F(TapCoreTest, FormatChangesWhileTheWorkerAnalyses) {
    core.AcceptFormat(format);
    // The core runs before the other thread starts, so the steps below really analyse while
    // formats change.
    core.Run();
    std::atomic<bool> done{false};
    std::thread streaming([&] {
        for (int i = 0; i < 2000; ++i) {
            // Even rounds use 8-bit mono, odd rounds 16-bit stereo. The last round is 1999, so
            // stereo with 16 bits is what must remain in the block. After the thread starts, only
            // that thread touches `format`.
            format = i % 2 ? Pcm(2, 16) : Pcm(1, 8);
            core.AcceptFormat(format);
            const auto data = Samples(format, 256, Constant(i % 2 ? 1000 : 50));
            core.Transform(data.data(), data.size(), i * 1000, i * 1000 + 999);
        }
        done = true;
    });
    int steps = 0;
    while (!done) {
        core.Step(steps * 1000, static_cast<Tick>(steps));
        ++steps;
    }
    // The block is read for the final check only after the join, when no further format can
    // arrive.
    streaming.join();
    EXPECT_GT(steps, 0);
    const PcmFormat last = LoadWaveFormat(block->format);
    EXPECT_EQ(last.channels, 2);
    EXPECT_EQ(last.bits_per_sample, 16);
}

TEST_F(TapCoreTest, RunningAnalysesTheSlotHeardNow) {
    core.AcceptFormat(format);
    Feed(100, 0);
    Feed(2000, 232200);
    core.Run();
    // Slot 0 starts at 0 and slot 1 at 232200, so the time 100000 falls into the first and 300000
    // into the second.
    core.Step(100000, 10);
    EXPECT_FLOAT_EQ(block->left_energy.load(), 1024.0f * 100 * 100);
    core.Step(300000, 30);
    EXPECT_FLOAT_EQ(block->left_energy.load(), 1024.0f * 2000 * 2000);
    EXPECT_EQ(block->analysis_tick.load(), 30u);
}

TEST_F(TapCoreTest, PausingAndStoppingPublishOneSilentAnalysis) {
    core.AcceptFormat(format);
    Feed(3000, 0);
    core.Run();
    core.Step(0, 10);
    ASSERT_GT(block->left_energy.load(), 0.0f);

    core.Pause();
    // The first step after a pause writes zeros and its own tick. The step after that writes
    // nothing, which leaves the tick at 20.
    core.Step(0, 20);
    EXPECT_FLOAT_EQ(block->left_energy.load(), 0.0f);
    EXPECT_FLOAT_EQ(block->left_bands[0].load(), 0.0f);
    EXPECT_EQ(block->raw_audio[0], 0);
    EXPECT_EQ(block->analysis_tick.load(), 20u);
    core.Step(0, 40);
    EXPECT_EQ(block->analysis_tick.load(), 20u);  // only once

    core.Run();
    core.Step(0, 60);
    EXPECT_GT(block->left_energy.load(), 0.0f);  // the ring survives a pause
    core.Stop();
    core.Step(0, 80);
    EXPECT_FLOAT_EQ(block->left_energy.load(), 0.0f);
    EXPECT_EQ(block->analysis_tick.load(), 80u);
    // Unlike a pause, a stop also empties the ring, so an old buffer cannot be heard after a new
    // start.
    EXPECT_EQ(core.ring().write_index(), 0);
    EXPECT_EQ(core.ring().SlotAt(0).length, 0u);
}

TEST_F(TapCoreTest, NothingIsAnalysedBeforeTheFirstStateChange) {
    core.AcceptFormat(format);
    // Neither Run nor Pause has been called, so there is nothing to analyse and no silence to
    // publish: the tick keeps its initial 0.
    core.Step(0, 10);
    EXPECT_EQ(block->analysis_tick.load(), 0u);
}

TEST_F(TapCoreTest, FlushEmptiesTheRing) {
    // No format has been accepted here. The ring stores buffers all the same, so a flush has two
    // slots to remove.
    Feed(100, 0);
    Feed(100, 232200);
    core.Flush();
    EXPECT_EQ(core.ring().write_index(), 0);
    EXPECT_EQ(core.ring().SlotAt(1).length, 0u);
}

TEST_F(TapCoreTest, ShutdownClearsWhatTheTapPublishedAndNothingElse) {
    core.AcceptFormat(format);
    Feed(5000, 0);
    core.Run();
    core.Step(0, 10);
    // The track text and the arriving flag are the player's fields, and a tap that goes away has
    // to leave them standing.
    StoreText(block->track_a, "Title");
    block->sound_arriving.store(1);
    ASSERT_GT(block->right_bands[0].load(), 0.0f);
    core.Shutdown(99);
    EXPECT_EQ(block->analysis_tick.load(), 99u);
    EXPECT_FLOAT_EQ(block->left_energy.load(), 0.0f);
    EXPECT_FLOAT_EQ(block->right_energy.load(), 0.0f);
    for (int k = 0; k < kBandCount; ++k) {
        EXPECT_FLOAT_EQ(block->left_bands[k].load(), 0.0f);
        EXPECT_FLOAT_EQ(block->right_bands[k].load(), 0.0f);
    }
    EXPECT_EQ(block->format.format_tag.load(), 0);
    EXPECT_EQ(block->raw_audio[0], 0);
    EXPECT_EQ(LoadText(block->track_a), "Title");
    EXPECT_EQ(block->sound_arriving.load(), 1);
}

// A tap without a block still takes audio and state changes in the usual order. There is no result
// to compare; the test holds if each call returns.
TEST(TapCoreWithoutBlock, PassesAudioAndAnalysesNothing) {
    TapCore core(nullptr);
    core.AcceptFormat(Pcm(1, 8));
    const std::vector<uint8_t> data(8192, 200);
    core.Transform(data.data(), data.size(), 0, 100);
    core.Run();
    core.Step(50, 1);
    core.Pause();
    core.Step(50, 2);
    core.Stop();
    core.Shutdown(3);
}

TEST(PeriodicWorker, StepsUntilStopped) {
    PeriodicWorker worker;
    std::atomic<int> steps{0};
    worker.Start(std::chrono::milliseconds(1), [&] { ++steps; });
    while (steps.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker.Stop();
    // Once Stop has returned no further step may begin, so the count read now must still be the
    // same after five more periods.
    const int after = steps.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(steps.load(), after);
    EXPECT_FALSE(worker.running());
}
