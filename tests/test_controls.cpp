/*
 * These tests pin down how a control's number is produced each frame: the sine table and random
 * generator at the bottom, then the evaluation of waves, noise and sound levels over a range, then
 * the steps that settle, randomize and clamp whole controls. Most tests pass a phase variable that
 * evaluation both reads and updates, so repeated calls walk along the wave. Sound is simulated by
 * storing levels and flags in the context's frame block before evaluating. Several tests feed
 * damaged or extreme input and require the result to stay bounded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/context.h"
#include "core/control.h"
#include "core/module.h"
#include "core/sine_table.h"

using namespace mandra;

namespace {

// Each test gets a new context, so a setting such as force_extreme does not carry over. The clock
// must stay declared before ctx, which is built from its address.
struct Fixture : ::testing::Test {
    VirtualClock clock{1000};
    EngineContext ctx{&clock};
};

// Gives a control of sense 10 whose default value is lo. lo may be larger than hi, which makes a
// reversed range; ranges beyond 1000 either way need their own limits.
Control MakeControl(int32_t lo, int32_t hi, int32_t source, int32_t limit_lo = -1000, int32_t limit_hi = 1000) {
    Control c{};
    DefineControl(c, 0, "Test", limit_lo, limit_hi, lo, hi, lo, source, 10, 1);
    return c;
}

}  // namespace

TEST(SineTable, KnownEntries) {
    const auto& t = SineTable();
    // Entry i holds the sine of i + 1 steps, so the quarter turn is at 511 and not 512. Fractions
    // are cut towards zero: this entry is -3980.50 before the cut.
    EXPECT_EQ(t[1967], -3980);
    EXPECT_EQ(t[511], 16382);   // sin(pi/2)
    EXPECT_EQ(t[1023], 0);      // sin(pi)
    EXPECT_EQ(t[1535], -16382);
    EXPECT_EQ(t[0], 50);        // 16382 * sin(2 pi / 2048) = 50.26
}

TEST(RandomGenerator, LinearCongruence) {
    Random r;
    r.seed(0);
    // Seed 0 cancels the multiplier, so this checks the increment alone: 2531011 / 65536 is 38.6,
    // cut to 38. Seed 1 below adds the multiplier once, which raises the result to 41.
    EXPECT_EQ(r.next(), 38);      // (2531011 >> 16) & 0x7fff
    EXPECT_EQ(r.state, 2531011u);
    r.seed(1);
    EXPECT_EQ(r.next(), 41);
}

TEST_F(Fixture, DegenerateRangeIsAlwaysItsValue) {
    for (int32_t source : {2, 22, 23, 24, 25, 26, 27, 28, 31, 3, 12}) {
        float phase = 0.5f;
        for (int i = 0; i < 50; ++i) {
            const float v = Evaluate(ctx, source, phase, 10, 10, 10);
            // Rounding may put the float slightly above 10 but not below it, as cutting the
            // fraction of 9.99999 would give 9.
            ASSERT_GE(v, 10.0f) << source;
            ASSERT_LE(v, 10.0f + 1e-5f) << source;
            ASSERT_EQ(EvaluateInt(ctx, source, phase, 10, 10, 10), 10) << source;
        }
    }
}

TEST_F(Fixture, ToggleGivesOnlyRangeEndsAndStartsOppositeWhenReversed) {
    std::set<float> seen;
    float phase = 0.5f, reversed_phase = 0.5f;
    int opposite = 0;
    // Both phases start equal and take the same steps, so a and b differ only through the
    // direction of the range. The exact comparison with 100 works because a toggle returns the
    // ends themselves.
    for (int i = 0; i < 400; ++i) {
        const float a = Evaluate(ctx, kSourceToggle, phase, 10, 0, 100);
        const float b = Evaluate(ctx, kSourceToggle, reversed_phase, 10, 100, 0);
        seen.insert(a);
        opposite += (a + b == 100.0f);  // the reversed range sits on the other end
    }
    EXPECT_GE(opposite, 390);  // except where the wave sits exactly at its middle
    EXPECT_EQ(seen, (std::set<float>{0.0f, 100.0f}));
}

TEST_F(Fixture, OscillationPeriodFollowsSense) {
    // 40 evaluations at sense 10, 400 at sense 1: the phase moves by exactly one period.
    struct Case { int32_t source; float sense; int steps; };
    // At sense 10 source 2 moves 0.025 a call, so 40 calls make one period. Source 22 is ten times
    // faster (4 calls) and 23 ten times slower (400). The phase runs on to 1.5 without wrapping;
    // the tolerance absorbs up to 400 rounded additions.
    for (const Case& c : {Case{2, 10, 40}, Case{2, 1, 400}, Case{22, 10, 4}, Case{23, 10, 400}}) {
        float phase = 0.5f;
        for (int i = 0; i < c.steps; ++i) Evaluate(ctx, c.source, phase, c.sense, 0, 100);
        EXPECT_NEAR(phase, 1.5f, 1e-3f) << c.source;
    }
}

TEST_F(Fixture, ForceExtremeReturnsRangeEndsAndFreezesPhase) {
    // The range is passed reversed, 40 then 10: setting 2 yields 10 and setting 1 yields 40, for a
    // wave and for noise alike. A normal step would have moved the phase to 0.275.
    ctx.force_extreme = 2;
    float phase = 0.25f;
    EXPECT_FLOAT_EQ(Evaluate(ctx, kSourceOscillate, phase, 10, 40, 10), 10.0f);
    EXPECT_FLOAT_EQ(phase, 0.25f);
    ctx.force_extreme = 1;
    EXPECT_FLOAT_EQ(Evaluate(ctx, kSourceNoise, phase, 10, 40, 10), 40.0f);
    EXPECT_FLOAT_EQ(phase, 0.25f);
}

TEST_F(Fixture, ParityAdjustment) {
    // Find phases giving the raw values of the cases through the wave, by searching the table.
    struct Case { float raw; int32_t source; float lo, hi; float want; };
    const Case cases[] = {
        {8.7f, kSourceEvenOscillation, 1, 9, 8.0f},
        {9.2f, kSourceEvenOscillation, 1, 9, 8.0f},  // 10 is outside, so 8
        {4.5f, kSourceOddOscillation, 1, 9, 5.0f},
    };
    for (const Case& c : cases) {
        // Search the table for an entry whose sample maps near raw.
        const auto& t = SineTable();
        int best = -1;
        float best_err = 1e9f;
        // This inverts the wave: for raw 8.7 in 1 to 9 it looks for the sample nearest (8.7 - 1) /
        // 8 = 0.9625.
        for (int i = 0; i < kSineTableSize; ++i) {
            const float v = (c.hi - c.lo) * WaveSample(t[i]) + c.lo;
            if (std::abs(v - c.raw) < best_err) { best_err = std::abs(v - c.raw); best = i; }
        }
        // The phase before the step lands on entry best after adding 10 * 0.0025.
        float phase = (best + 0.5f) / 2048.0f - 0.025f;
        // The half entry in the phase aims at the middle of the table slot, so rounding in the
        // added step cannot tip the lookup into a neighbouring entry.
        const float v = Evaluate(ctx, c.source, phase, 10, c.lo, c.hi);
        EXPECT_NEAR(v, c.want, 1e-4f) << c.raw;
    }
}

TEST_F(Fixture, RandomOverReversedRangeCoversBothEnds) {
    Control c = MakeControl(10, 5, kSourceRandom);
    std::set<int32_t> seen;
    // Six values over 500 draws is about 83 each if they fall evenly, so a missing one points to
    // an end being left out.
    for (int i = 0; i < 500; ++i) {
        RandomizeControls(ctx, &c, 1);
        seen.insert(c.value);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{5, 6, 7, 8, 9, 10}));
}

TEST_F(Fixture, ClampReplacesOutOfLimitValues) {
    struct Case { int32_t value, lo, hi; int32_t want_value, want_lo, want_hi; };
    // A value beyond the limits falls back to the default 7, not to the nearest limit, while range
    // ends are pulled to the limit. The value is held to the limits only: 500 stays although the
    // range is 1 to 20.
    const Case cases[] = {
        {5000, 10, 20, 7, 10, 20},
        {500, 0, 20, 500, 1, 20},
        {500, 10, 2000, 500, 10, 1000},
        {1, 1, 1000, 1, 1, 1000},
    };
    for (const Case& k : cases) {
        Control c{};
        DefineControl(c, 0, "Test", 1, 1000, 10, 20, 7, kSourceSet, 10, 1);
        c.value = k.value;
        c.range_lo = k.lo;
        c.range_hi = k.hi;
        ClampControls(&c, 1);
        EXPECT_EQ(c.value, k.want_value);
        EXPECT_EQ(c.range_lo, k.want_lo);
        EXPECT_EQ(c.range_hi, k.want_hi);
    }
}

TEST_F(Fixture, SettleInvertsReversedRangeButEvaluateIntDoesNot) {
    Control c = MakeControl(100, 0, kSourceOscillate);
    c.phase = 0.25f - 0.025f;  // lands on the crest of the wave after one step
    SettleControls(ctx, &c, 1);
    EXPECT_LE(c.value, 1);  // reversed: crest gives the low end
    // A separate phase is needed because settling has already moved c.phase past the crest. Here
    // the range runs upwards, so the same crest gives the high end.
    float phase = 0.25f - 0.025f;
    EXPECT_GE(EvaluateInt(ctx, kSourceOscillate, phase, 10, 0, 100), 99);
}

TEST_F(Fixture, SoundSourcesFollowTheBlock) {
    SpectrumFrame& f = *ctx.frame;
    f.auto_gain.store(0);
    f.full_scale_energy.store(100.0f);
    f.full_scale_band.store(10.0f);
    f.left_energy.store(100.0f);
    f.right_energy.store(0.0f);
    f.left_bands[6].store(10.0f);
    f.right_bands[6].store(10.0f);
    struct Case { int32_t source; int32_t slow_cpu; float want; };
    // Expected values are level over full scale: left 100 / 100, right 0, and Volume the mean of
    // both, 50. At sense 10 one call reaches the level in full, so no warm-up is needed.
    const Case cases[] = {
        {kSourceLeftVolume, 0, 100.0f},
        {kSourceRightVolume, 0, 0.0f},
        {kSourceVolume, 0, 50.0f},
        {kSourceBand0 + 6, 0, 100.0f},  // "2KHz"
        {kSourceBand0 + 6, 1, 50.0f},   // SlowCPU: every band reads as Volume
        {kSourceLeftVolume, 1, 50.0f},
    };
    for (const Case& c : cases) {
        f.slow_cpu.store(c.slow_cpu);
        float phase = 0.0f;
        EXPECT_NEAR(Evaluate(ctx, c.source, phase, 10, 0, 100), c.want, 1e-3f) << c.source;
    }
}

TEST_F(Fixture, SoundSenseSmoothsTowardsTheLevel) {
    SpectrumFrame& f = *ctx.frame;
    f.auto_gain.store(0);
    f.full_scale_energy.store(1.0f);
    f.left_energy.store(1.0f);
    f.right_energy.store(1.0f);
    float phase = 0.0f;
    // For sound sources the phase holds the smoothed level. Sense 1 closes a tenth of the gap,
    // from 0 to 0.1; a second such call would give 0.19.
    Evaluate(ctx, kSourceVolume, phase, 1, 0, 100);
    EXPECT_NEAR(phase, 0.1f, 1e-6f);
    Evaluate(ctx, kSourceVolume, phase, 0, 0, 100);
    EXPECT_NEAR(phase, 0.1f, 1e-6f);  // sense 0 freezes
}

TEST_F(Fixture, ChangesPerFrameTable) {
    SpectrumFrame& f = *ctx.frame;
    struct Case { int32_t source; int arriving, enabled; bool module, palette; };
    // A sound source such as 3 changes only when sound is both arriving and enabled. Source 22
    // always changes for modules, but for the palette only in the row with sound on.
    const Case cases[] = {
        {0, 1, 1, false, false}, {1, 1, 1, false, false}, {2, 0, 0, true, true},
        {22, 0, 0, true, false}, {28, 0, 0, true, false}, {31, 0, 0, true, false},
        {3, 0, 1, false, false}, {3, 1, 0, false, false}, {3, 1, 1, true, true},
        {29, 1, 1, true, true},  {22, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        f.sound_arriving.store(c.arriving);
        f.sound_enabled_modules.store(c.enabled);
        f.sound_enabled_palette.store(c.enabled);
        EXPECT_EQ(ChangesPerFrame(ctx, c.source), c.module) << c.source;
        EXPECT_EQ(PaletteChangesPerFrame(ctx, c.source), c.palette) << c.source;
    }
}

TEST_F(Fixture, SoundFallbackAtLoad) {
    struct Case { int32_t source; int arriving; bool in_dialog; int32_t want; int uses_sound; };
    // Without sound, each volume source turns into the oscillation of the same parity. In the
    // dialog the chosen source is kept even in silence, and still counts as using sound.
    const Case cases[] = {
        {kSourceVolume, 0, false, kSourceOscillate, 0},
        {kSourceEvenVolume, 0, false, kSourceEvenOscillation, 0},
        {kSourceOddVolume, 0, false, kSourceOddOscillation, 0},
        {kSourceBand15, 1, false, kSourceBand15, 1},
        {kSourceVolume, 0, true, kSourceVolume, 1},
        {kSourceToggle, 0, false, kSourceToggle, 0},
    };
    for (const Case& k : cases) {
        ctx.frame->sound_arriving.store(k.arriving);
        ctx.frame->sound_enabled_modules.store(1);
        // Cleared for each case because the fallback call sets this shared flag; a 1 left from an
        // earlier row would hide a wrong result.
        ctx.frame->modules_use_sound.store(0);
        Control c = MakeControl(0, 10, k.source);
        ApplySoundFallback(ctx, c, false, k.in_dialog);
        EXPECT_EQ(c.source, k.want);
        EXPECT_EQ(ctx.frame->modules_use_sound.load(), k.uses_sound);
    }
}

TEST_F(Fixture, RandomRealIsUnclampedAndInRange) {
    Control c = MakeControl(3, 8, kSourceRandom);
    for (int i = 0; i < 1000; ++i) {
        const double v = RandomReal(ctx, c);
        // The bound is one past the high end of 8, so callers must not take the real result as
        // lying within the range.
        ASSERT_GE(v, 3.0);
        ASSERT_LE(v, 9.0);
    }
}

TEST(SourceTable, DialogOrderAndNames) {
    // Position in the dialog is not the stored value: index 3 is "Fast Oscillate", while source 3
    // is a sound source.
    EXPECT_STREQ(kSourcesInDialogOrder[3].name, "Fast Oscillate");
    EXPECT_STREQ(SourceName(31), "Noise (Random Values)");
    EXPECT_STREQ(SourceName(21), "18KHz");
    EXPECT_EQ(SourceName(32), nullptr);
    std::set<int32_t> values;
    for (const auto& s : kSourcesInDialogOrder) values.insert(s.value);
    // A value listed twice would shrink the set below 32.
    EXPECT_EQ(values.size(), 32u);
}

TEST_F(Fixture, ADamagedBlockNeverGivesAValueOutsideTheRange) {
    ctx.frame->auto_gain.store(0);
    ctx.frame->slow_cpu.store(0);
    // NaN fails every ordered comparison, so a plain bounds check can let it through. The infinite
    // phase is a second bad input, and the loop repeats because the phase is carried from call to
    // call.
    ctx.frame->left_energy.store(std::numeric_limits<float>::quiet_NaN());
    ctx.frame->full_scale_energy.store(0.0f);
    Control c = MakeControl(10, 20, kSourceLeftVolume);
    c.phase = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 10; ++i) {
        SettleControls(ctx, &c, 1);
        EXPECT_GE(c.value, 10);
        EXPECT_LE(c.value, 21);
        // Evaluation works on a copy, so only settling changes the control's own phase. Settling
        // may give one past the high end, 21, but EvaluateInt may not.
        float phase = c.phase;
        const int32_t v = EvaluateInt(ctx, kSourceLeftVolume, phase, 10, 10, 20);
        EXPECT_GE(v, 10);
        EXPECT_LE(v, 20);
    }
}

// A damaged file can give any sense; the wave sources must keep a usable phase and a value in
// the range however far a step goes.
TEST_F(Fixture, HugeSenseKeepsTheWavePhaseNearAndTheValueInRange) {
    // At 2147483647 one ordinary step is over five million periods, where a float has no fraction
    // left to place it on the wave. Below 2048 floats are at most 1/8192 apart, still finer than a
    // table entry. Negative senses run the phase backwards.
    const float senses[] = {2147483647.0f, -2147483648.0f, 16777216.0f, -100000.0f};
    const int32_t sources[] = {kSourceOscillate, kSourceFastOscillate, kSourceSlowOscillate, kSourceEvenOscillation,
                               kSourceOddOscillation, kSourceToggle, kSourceFastToggle, kSourceSlowToggle};
    for (const float sense : senses) {
        for (const int32_t source : sources) {
            float phase = 0.5f;
            for (int i = 0; i < 50; ++i) {
                const int32_t v = EvaluateInt(ctx, source, phase, sense, -5, 40);
                ASSERT_GE(v, -5) << source << " " << sense;
                ASSERT_LE(v, 40) << source << " " << sense;
                ASSERT_LT(std::fabs(phase), 2048.0f) << source << " " << sense;
            }
        }
    }
    Control c = MakeControl(0, 100, kSourceFastOscillate);
    c.sense = INT32_MAX;
    for (int i = 0; i < 50; ++i) SettleControls(ctx, &c, 1);
    EXPECT_LT(std::fabs(c.phase), 2048.0f);
}

// Palette fields are not clamped, so a damaged file can give the even and odd sources a range at
// the ends of int32; the parity step must not overflow there (the sanitizer build checks this).
TEST_F(Fixture, ParitySourcesAtTheEndsOfInt32StayInRange) {
    ctx.frame->slow_cpu.store(0);
    struct Case { int32_t lo, hi; };
    // These ends also strain float: INT32_MAX rounds up to 2147483648, which no int32 holds, and
    // 2147483000 rounds to 2147483008, past its own range. In the second range the even choice
    // must come from stepping down, as INT32_MAX + 1 would overflow.
    const Case ranges[] = {{INT32_MIN, INT32_MAX}, {INT32_MAX - 1, INT32_MAX}, {INT32_MIN, INT32_MIN + 1},
                           {INT32_MAX, INT32_MIN}, {-3, 2147483000}};
    const int32_t sources[] = {kSourceEvenOscillation, kSourceOddOscillation, kSourceEvenVolume, kSourceOddVolume};
    for (const Case& r : ranges) {
        for (const int32_t source : sources) {
            // The limits are opened to all of int32, since the default 1000 either way would not
            // contain these ranges.
            Control c = MakeControl(r.lo, r.hi, source, INT32_MIN, INT32_MAX);
            for (int i = 0; i < 30; ++i) {
                const int32_t v = EvaluateInt(ctx, source, c.phase, 10, r.lo, r.hi);
                ASSERT_GE(v, std::min(r.lo, r.hi)) << source;
                ASSERT_LE(v, std::max(r.lo, r.hi)) << source;
                SettleControls(ctx, &c, 1);
            }
        }
    }
}
