/*
 * Exercises the palette animation: control defaults and stored names, wave tables, and the colour
 * ramps that are scrolled, faded and scaled tick by tick. PaletteFixture holds a virtual clock,
 * settings, colour table and palette object; a test changes the settings, calls StartPalette, then
 * ticks 30 ms at a time and reads the channels or the finished entries. A second palette with its
 * own clock and settings serves as the comparison where two runs must match. The last tests draw a
 * picture of the entries over time and call the host operations from another thread while ticks
 * run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/sine_table.h"
#include "palette/palette.h"
#include "palette/wave_generators.h"
#include "platform/png_writer.h"

using namespace mandra;

namespace {

constexpr Tick kStart = 5000;

struct PaletteFixture : ::testing::Test {
    VirtualClock clock{kStart};
    EngineContext ctx{&clock};
    PaletteSettings settings{};
    ColourTable colours{};
    std::atomic<uint32_t> version{0};
    // Must stay the last member: it is built from the context, settings, colours and version above
    // it, and it goes on using them, so they have to be constructed earlier and destroyed later.
    std::unique_ptr<PaletteObject> palette = CreatePaletteObject(ctx, settings, colours, version);

    Control& control(int channel, int k) { return settings.controls[channel][k]; }
    // Fixes the source along with the value, because Color Frequency and Morph Rate come out of a
    // reset with kSourceRandom.
    void set(int channel, int k, int32_t value) {
        Control& c = control(channel, k);
        c.source = kSourceSet;
        c.value = value;
    }
    void set_all(int k, int32_t value) {
        for (int c = 0; c < kPaletteChannels; ++c) set(c, k, value);
    }
    void set_effects(int32_t effect) {
        for (int32_t& e : settings.effect) e = effect;
    }
    // Custom colours whose red byte is the entry number plus base, so a ramp shows its counter.
    void counting_custom_palette(int base = 0) {
        for (int i = 0; i < kAnimatedIndexCount; ++i) {
            // With the bases used here, 0 and 10, the highest red is 235 + 10 = 245, so the mask
            // never wraps and each entry keeps a distinct red.
            settings.custom[i] = Rgb{static_cast<uint8_t>((i + base) & 255), 100, 200};
        }
    }
    // The time is handed to PaletteStep explicitly. A second palette whose own clock is advanced
    // by the same 30 before each step therefore sees identical times.
    void tick() {
        clock.advance(30);
        PaletteStep(*palette, clock.now());
    }
    const ChannelRamp& red() { return palette->channels[kRed].current; }
};

// Entries are packed as 0xRRGGBB and the cast drops the higher bits: 0x123456 gives 0x12 here,
// 0x34 for green and 0x56 for blue.
uint8_t RedOf(uint32_t rgb) { return static_cast<uint8_t>(rgb >> 16); }
uint8_t GreenOf(uint32_t rgb) { return static_cast<uint8_t>(rgb >> 8); }
uint8_t BlueOf(uint32_t rgb) { return static_cast<uint8_t>(rgb); }

}  // namespace

TEST(PaletteSettingsTable, ResetValuesOfEveryControl) {
    struct Row {
        int k;
        const char* shown;
        int32_t limit_lo, limit_hi, animatable, value, source, lo, hi;
    };
    // A row reads control, shown name, hard limits, animatable flag, value, source, then the
    // range. Color Frequency, for example, may go from 1 to 80 but starts at 6 with a random
    // source inside 1 to 12. The value is checked twice, as current and as default value.
    const Row rows[] = {
        {kPalScale, "Brightness", 0, 100, 1, 100, kSourceSet, 0, 100},
        {kPalDensity, "Color Frequency", 1, 80, 1, 6, kSourceRandom, 1, 12},
        {kPalFadeFactor, "Fade Frequency", 1, 300, 1, 14, kSourceSet, 1, 200},
        {kPalRampDecay, "Ramp Frequency", 1, 300, 1, 14, kSourceSet, 1, 200},
        {kPalSeconds, "Duration", 0, 300, 0, 16, kSourceSet, 10, 30},
        {kPalCycleRate, "Cycle Rate", 10, 200, 0, 30, kSourceSet, 10, 60},
        {kPalEvent, "Event Rate", 0, 3000, 0, 1000, kSourceSet, 10, 600},
        {kPalDirection, "Direction", -50, 50, 1, 1, kSourceSet, -3, 3},
        {kPalMorphRate, "Morph Rate", 1, 64, 1, 9, kSourceRandom, 6, 16},
        {kPalIntensity, "Intensity", 0, 200, 1, 100, kSourceSet, 0, 100},
    };
    PaletteSettings s{};
    // One effect, one custom colour, one control value and one phase are disturbed first.
    // Otherwise the checks below could not tell a reset that restores the controls and spares the
    // rest from one that does nothing or clears too much.
    s.effect[0] = kEffectCustom;
    s.custom[7] = Rgb{1, 2, 3};
    s.controls[2][kPalDirection].value = 40;
    s.controls[2][kPalDirection].phase = 0.1f;
    ResetPaletteControls(s);
    for (int ch = 0; ch < kPaletteChannels; ++ch) {
        for (const Row& r : rows) {
            const Control& c = s.controls[ch][r.k];
            SCOPED_TRACE(r.shown);
            EXPECT_STREQ(c.name, r.shown);
            EXPECT_EQ(c.limit_lo, r.limit_lo);
            EXPECT_EQ(c.limit_hi, r.limit_hi);
            EXPECT_EQ(c.animatable, r.animatable);
            EXPECT_EQ(c.value, r.value);
            EXPECT_EQ(c.default_value, r.value);
            EXPECT_EQ(c.source, r.source);
            EXPECT_EQ(c.range_lo, r.lo);
            EXPECT_EQ(c.range_hi, r.hi);
            EXPECT_EQ(c.sense, 7);
            EXPECT_FLOAT_EQ(c.phase, 0.5f);
        }
    }
    EXPECT_EQ(s.effect[0], kEffectCustom) << "the reset keeps the effects";
    EXPECT_EQ(s.custom[7].g, 2) << "the reset keeps the custom palette";
}

TEST(PaletteSettingsTable, StoredValueNames) {
    struct Case {
        int channel, k;
        const char* suffix;
        const char* name;
    };
    // Stored names are not the shown ones: "Color Frequency" is stored as Density. The name is
    // channel, control and suffix joined, except that the cycle rate carries no channel prefix, so
    // red and blue share one stored value. A channel of 3 or a control of 10 is out of range and
    // gives an empty name.
    const Case cases[] = {
        {kRed, kPalDensity, "", "RedDensity"},
        {kGreen, kPalScale, "RangeLo", "GreenScaleRangeLo"},
        {kBlue, kPalEvent, "Sense", "BlueEventSense"},
        {kBlue, kPalMorphRate, "Source", "BlueMorphRateSource"},
        {kRed, kPalCycleRate, "", "CycleRate"},
        {kBlue, kPalCycleRate, "RangeHi", "CycleRateRangeHi"},
        {3, kPalScale, "", ""},
        {kRed, 10, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PaletteValueName(c.channel, c.k, c.suffix), c.name);
}

TEST(WaveGenerators, TriangleRisesFromZeroAndTurnsAtTheBounds) {
    WaveTable t{};
    MakeTriangleTable(t);
    EXPECT_EQ(t[0], 0);
    // The table climbs to 16383 in 512 steps, just under 32 a step, so the truncated samples are
    // 31 and 63 rather than 32 and 64.
    EXPECT_EQ(t[1], 31);
    EXPECT_EQ(t[2], 63);
    int peak = 0;
    for (int i = 0; i < kWaveTableSize; ++i) {
        ASSERT_LE(std::abs(t[i]), 16383);
        // Strictly greater keeps the first of equal maxima. The peak belongs a quarter of the way
        // into the 2048 samples, and the low point, checked below at 1536, three quarters in.
        if (t[i] > t[peak]) peak = i;
    }
    EXPECT_NEAR(peak, 512, 1);
    EXPECT_EQ(t[peak], 16383);
    EXPECT_LT(t[1536], -16000);
}

TEST(WaveGenerators, SpikesAreReproducibleAndStayInRange) {
    VirtualClock clock;
    EngineContext a(&clock), b(&clock);
    a.random.seed(77);
    b.random.seed(77);
    WaveTable ta{}, tb{};
    MakeTriangleTable(ta);
    // Both tables start out equal and both contexts have the same seed, so a difference afterwards
    // could only come from AddSpikes itself. The untouched copy in plain proves that spikes were
    // added at all.
    tb = ta;
    const WaveTable plain = ta;
    AddSpikes(a, ta);
    AddSpikes(b, tb);
    EXPECT_EQ(ta, tb);
    EXPECT_NE(ta, plain);
    for (int32_t v : ta) ASSERT_LE(std::abs(v), 16383);
    EXPECT_EQ(ta[0], plain[0]) << "the first and last samples are never smoothed";
    EXPECT_EQ(ta[2047], plain[2047]);
}

TEST_F(PaletteFixture, CreationBlackensTheAnimatedEntriesAndFillsTheCustomPalette) {
    // The fixture's own palette has already been created over this table, so the table is refilled
    // with a visible colour and a second object is made on it. The animated part is entries 10 to
    // 245, 236 in number; the neighbours 9 and 246 must keep the fill.
    for (int i = 0; i < 256; ++i) colours[i] = 0x123456;
    auto p = CreatePaletteObject(ctx, settings, colours, version);
    EXPECT_EQ(colours[9], 0x123456u);
    EXPECT_EQ(colours[10], 0u);
    EXPECT_EQ(colours[245], 0u);
    EXPECT_EQ(colours[246], 0x123456u);
    // A bouncing walk: neighbouring entries differ by at most 9 per channel.
    for (int i = 1; i < kAnimatedIndexCount; ++i) {
        ASSERT_LE(std::abs(settings.custom[i].r - settings.custom[i - 1].r), 9);
        ASSERT_LE(std::abs(settings.custom[i].b - settings.custom[i - 1].b), 9);
    }
    // The call works on the caller's pointer itself and leaves it null.
    DestroyPaletteObject(p);
    EXPECT_EQ(p, nullptr);
}

TEST_F(PaletteFixture, TickWritesScaledColoursIntoTheAnimatedEntries) {
    StartPalette(*palette, clock.now());
    const uint32_t before = version.load();
    tick();
    EXPECT_EQ(version.load(), before + 1);
    for (int i = 0; i < kAnimatedIndexCount; ++i) {
        ASSERT_EQ(colours[kFirstAnimatedEntry + i], palette->entries[i]);
        // With no scaling in effect an entry is just the three channel bytes packed together:
        // 0x12, 0x34 and 0x56 make 0x123456.
        const uint32_t expected = uint32_t{palette->channels[kRed].current[i]} << 16 |
                                  uint32_t{palette->channels[kGreen].current[i]} << 8 |
                                  palette->channels[kBlue].current[i];
        ASSERT_EQ(palette->entries[i], expected);
    }
}

TEST_F(PaletteFixture, BlackoutKeepsEveryEntryBlack) {
    set_effects(kEffectBlackout);
    StartPalette(*palette, clock.now());
    // 1000 ticks are 30 s of virtual time, as long as the longest duration in the reset range, so
    // the blackout is watched well beyond the first ramp.
    for (int t = 0; t < 1000; ++t) {
        tick();
        for (int i = 0; i < kAnimatedIndexCount; ++i) ASSERT_EQ(palette->entries[i], 0u) << "tick " << t;
    }
}

TEST_F(PaletteFixture, ScaleFiftyHalvesOnlyRed) {
    VirtualClock clock2{kStart};
    EngineContext ctx2{&clock2};
    PaletteSettings settings2{};
    ColourTable colours2{};
    std::atomic<uint32_t> version2{0};
    auto halved = CreatePaletteObject(ctx2, settings2, colours2, version2);
    set(kRed, kPalScale, 100);
    // The red scale is the one setting in which the two palettes differ. Both contexts are made
    // alike and take the same steps, so their random choices agree and entries can be compared one
    // by one.
    settings2.controls[kRed][kPalScale].value = 50;
    StartPalette(*palette, clock.now());
    StartPalette(*halved, clock2.now());
    for (int t = 0; t < 50; ++t) {
        tick();
        clock2.advance(30);
        PaletteStep(*halved, clock2.now());
    }
    int nonzero = 0;
    for (int i = 0; i < kAnimatedIndexCount; ++i) {
        const uint32_t full = palette->entries[i], half = halved->entries[i];
        // Scaling truncates: a full red of 201 becomes 201 * 50 / 100 = 100.
        ASSERT_EQ(RedOf(half), RedOf(full) * 50 / 100) << i;
        ASSERT_EQ(GreenOf(half), GreenOf(full));
        ASSERT_EQ(BlueOf(half), BlueOf(full));
        // Counts reds that remain visible after halving, since 1 would already truncate to 0.
        // Without this count an all-black red channel would pass the comparison above.
        nonzero += RedOf(full) > 1;
    }
    EXPECT_GT(nonzero, 0);
}

TEST_F(PaletteFixture, DirectionScrollsTheRampAndFillsTheOpenedEnd) {
    struct Case {
        int32_t direction;
        std::vector<std::pair<int, int>> index_and_red;  // after one tick
    };
    // After a tick, index i shows what stood at i + direction, and the opened end is filled from a
    // counter that wraps from 236 to 0. With 3, index 232 shows 235 and the last three show 0, 1,
    // 2. With -3, the ramp moves up and the fresh values land at 2, then 1, then 0. With 1000 only
    // the 236 visible entries are computed, so index 0 shows 0 again.
    const Case cases[] = {
        {0, {{0, 0}, {1, 1}, {2, 2}, {235, 235}}},
        // The new entries come in at 2, 1, 0 in that order, continuing the counter at 236.
        {-3, {{0, 2}, {1, 1}, {2, 0}, {3, 0}, {4, 1}, {235, 232}}},
        {3, {{0, 3}, {232, 235}, {233, 0}, {234, 1}, {235, 2}}},
        {1000, {{0, 0}, {235, 235}}},  // beyond the ramp: every entry is new
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        counting_custom_palette();
        set_effects(kEffectCustom);
        // The reset has to come before the two set_all calls, because it puts the event rate and
        // direction back to their defaults. An event rate of 3000 then keeps reversals and jumps
        // out of the expected numbers.
        ResetPaletteControls(*palette);
        set_all(kPalEvent, 3000);
        set_all(kPalDirection, c.direction);
        StartPalette(*palette, clock.now());
        for (int i = 0; i < kAnimatedIndexCount; ++i) ASSERT_EQ(red()[i], i);
        tick();
        for (auto [index, value] : c.index_and_red) EXPECT_EQ(red()[index], value) << "index " << index;
    }
}

TEST_F(PaletteFixture, DirectionZeroKeepsTheRampStillUntilTheNextRamp) {
    set_all(kPalDirection, 0);
    set_all(kPalEvent, 3000);
    StartPalette(*palette, clock.now());
    tick();
    // The first tick is what fills the entries from the ramp, so the reference is taken after it
    // and not after StartPalette.
    const auto first = palette->entries;
    for (int t = 0; t < 100; ++t) tick();  // 3 s, well inside the 10..30 s duration
    EXPECT_EQ(palette->entries, first);
}

TEST_F(PaletteFixture, EventRateDecidesHowOftenEventsHappen) {
    struct Case {
        int32_t rate;
        int calls;
        int events;
    };
    // The low rates give one event in every rate + 2 calls: 10 / 2 = 5 and 12 / 4 = 3. The top
    // rate of 3000 means no events; the same rule would already have given one within 5000 calls.
    const Case cases[] = {{3000, 5000, 0}, {0, 10, 5}, {2, 12, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ResetPaletteControls(*palette);
        set(kRed, kPalEvent, c.rate);
        set(kRed, kPalDirection, 2);
        PaletteChannel& ch = palette->channels[kRed];
        ch.wave_counter = 5000;  // a jump always lands below 2048
        int events = 0;
        for (int n = 0; n < c.calls; ++n) {
            const int32_t direction = control(kRed, kPalDirection).value;
            const int32_t counter = ch.wave_counter;
            PaletteEvents(*palette);
            // An event is either a reversal of direction or a jump of the wave counter, never
            // both. The direction is set to 2 because a reversal of 0 could not be seen.
            const bool reversed = control(kRed, kPalDirection).value == -direction;
            const bool jumped = ch.wave_counter != counter;
            ASSERT_FALSE(reversed && jumped);
            if (jumped) {
                ASSERT_LT(ch.wave_counter, 2048);
            }
            // Puts the counter back out of a jump's reach, so that the next jump shows as a change
            // too.
            if (reversed || jumped) ch.wave_counter = 5000;
            events += reversed || jumped;
        }
        EXPECT_EQ(events, c.events);
    }
}

TEST_F(PaletteFixture, MorphRate64EndsTheFadeAfterFourTicks) {
    set_effects(kEffectCustom);
    set_all(kPalMorphRate, 64);
    set_all(kPalEvent, 3000);
    set_all(kPalDirection, 1);
    counting_custom_palette(10);
    StartPalette(*palette, clock.now());
    for (int t = 0; t < 5; ++t) tick();  // the old ramp is the new one scrolled by 5

    NewRampsNow(*palette, clock.now());
    tick();  // the new ramp, blended at position 0
    PaletteChannel& ch = palette->channels[kRed];
    ASSERT_EQ(ch.fading, 1);
    // Copies are taken because the blended result is compared with them three ticks later.
    const ChannelRamp old = ch.old, target = ch.target;
    EXPECT_EQ(old[0], 15);
    EXPECT_EQ(target[0], 10);
    std::vector<int32_t> positions{ch.fade_position};
    for (int t = 0; t < 3; ++t) {
        tick();
        positions.push_back(ch.fade_position);
    }
    // Each tick blends at the current position and then adds the morph rate. The first tick blends
    // at 0 and leaves 64; the fourth blends at 192 and leaves 256, which ends the fade.
    EXPECT_EQ(positions, (std::vector<int32_t>{64, 128, 192, 256}));
    EXPECT_EQ(ch.fading, 0);
    for (int i = 0; i < kAnimatedIndexCount; ++i) {
        // The weights are 255 - 192 = 63 for the old ramp and 192 for the new. Index 0 gives (15 *
        // 63 + 10 * 192) >> 8 = 2865 >> 8 = 11, so the ramp stops one short of its target of 10.
        ASSERT_EQ(ch.current[i], (old[i] * 63 + target[i] * 192) >> 8) << i;
    }
    // Cycling goes on from the ramp that keeps a quarter of the old one; the entry it computes
    // comes in at full value.
    tick();
    EXPECT_EQ(ch.current[234], (old[235] * 63 + target[235] * 192) >> 8);
    // The counter has wrapped to custom entry 0, whose red is the base of 10.
    EXPECT_EQ(ch.current[235], 10);
}

TEST_F(PaletteFixture, GlobalBrightnessScalesAndSaturates) {
    struct Case {
        int32_t brightness;
        uint8_t component, expected;
    };
    // The product is divided by 100, truncated and held within 0 to 255: 200 at 150 would be 300
    // and becomes 255, 201 at 50 becomes 100, and a negative brightness gives black.
    const Case cases[] = {{150, 200, 255}, {150, 100, 150}, {100, 200, 200}, {50, 201, 100}, {0, 200, 0}, {-20, 200, 0}};
    for (const Case& c : cases) {
        // A uniform custom palette makes the result independent of scrolling, so one expected
        // value serves for the whole ramp.
        for (Rgb& e : settings.custom) e = Rgb{c.component, 0, 0};
        set_effects(kEffectCustom);
        ResetPaletteControls(*palette);
        palette->brightness.store(c.brightness);
        StartPalette(*palette, clock.now());
        tick();
        for (int i = 0; i < kAnimatedIndexCount; ++i) {
            // The component is widened to int for the message because a uint8_t would be printed
            // as a character.
            ASSERT_EQ(palette->entries[i], uint32_t{c.expected} << 16) << c.brightness << " " << int{c.component};
        }
    }
}

TEST_F(PaletteFixture, HostOperationsTakeEffectAtTheNextTick) {
    StartPalette(*palette, clock.now());
    set_all(kPalDirection, 2);
    // An odd number of negations must leave the direction turned once: 2, -2, 2, -2.
    NegateDirections(*palette);
    NegateDirections(*palette);
    NegateDirections(*palette);
    SetAllEffects(*palette, kEffectBlackout);
    SetAllEffects(*palette, 9);  // not an effect: ignored
    // The operations above only leave requests; the settings themselves change when the tick picks
    // the requests up.
    EXPECT_EQ(settings.effect[kGreen], kEffectRamp);
    NewRampsNow(*palette, clock.now());
    tick();
    for (int c = 0; c < kPaletteChannels; ++c) {
        EXPECT_EQ(settings.effect[c], kEffectBlackout);
        EXPECT_EQ(control(c, kPalDirection).value, -2);
        EXPECT_EQ(palette->channels[c].blackout, 1) << "a new ramp was made";
        EXPECT_EQ(palette->channels[c].fading, 1);
    }
    int ticks = 0;
    // The limit of 300 turns a fade that never ends into a failed check instead of a hang.
    while (palette->channels[kRed].fading && ticks < 300) {
        tick();
        ++ticks;
    }
    // The fade ends just short of the new ramp; cycling carries the rest out.
    for (int t = 0; t < kAnimatedIndexCount / 2; ++t) tick();
    // At a direction of -2 the 118 ticks brought in 236 new entries, the whole ramp, so nothing of
    // the blend is left.
    for (uint32_t e : palette->entries) ASSERT_EQ(e, 0u);

    NewRampSoon(*palette, clock.now());
    // The change is scheduled 500 ms after the time passed in and does not happen at once.
    for (const PaletteChannel& ch : palette->channels) EXPECT_EQ(ch.next_change.load(), clock.now() + 500);
}

TEST_F(PaletteFixture, ResetClearsTheChannelsButKeepsEffectsAndCustomPalette) {
    set_effects(kEffectCustom);
    StartPalette(*palette, clock.now());
    ASSERT_EQ(palette->channels[kBlue].custom, 1);
    const Rgb kept = settings.custom[100];
    control(kRed, kPalDensity).value = 70;
    ResetPaletteControls(*palette);
    for (const PaletteChannel& ch : palette->channels) {
        EXPECT_EQ(ch.custom, 0);
        EXPECT_EQ(ch.duration, 15000);
        EXPECT_EQ(ch.next_change.load(), 0u);
    }
    EXPECT_EQ(settings.effect[kRed], kEffectCustom);
    EXPECT_EQ(settings.custom[100].r, kept.r);
    EXPECT_EQ(control(kRed, kPalDensity).value, 6);
}

TEST_F(PaletteFixture, WithoutAHardwarePaletteTicksStop237TicksAfterANewRamp) {
    palette->hardware_palette = false;
    StartPalette(*palette, clock.now());
    const uint32_t start = version.load();
    // 300 ticks are 9 s, less than the shortest duration of 10 s, so no automatic ramp change
    // restarts the count in between.
    for (int t = 0; t < 300; ++t) tick();
    // The version rises with each tick that writes colours, so 238 rather than 300 shows that the
    // later ticks did no work once the scrolling had replaced the whole ramp.
    EXPECT_EQ(version.load() - start, 238u);
    EXPECT_EQ(palette->needs_update, 0);
    palette->hardware_palette = true;
    NewRampsNow(*palette, clock.now());
    for (int t = 0; t < 300; ++t) tick();
    EXPECT_EQ(palette->needs_update, 1);
}

TEST_F(PaletteFixture, AbsurdSettingsNeverBreakTheTick) {
    struct Case {
        int k;
        int32_t value;
    };
    const Case cases[] = {{kPalMorphRate, 0},       {kPalMorphRate, -5},       {kPalDirection, INT32_MIN},
                          {kPalDirection, 100000},  {kPalDensity, -2147483647}, {kPalScale, 100000},
                          {kPalIntensity, -300},    {kPalSeconds, INT32_MAX},   {kPalEvent, -1},
                          {kPalFadeFactor, INT32_MIN}, {kPalRampDecay, -77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        ResetPaletteControls(*palette);
        // Red fades, green ramps and blue gets 17, which is not a known effect, so each bad value
        // meets both valid and invalid effects.
        for (int ch = 0; ch < kPaletteChannels; ++ch) settings.effect[ch] = ch == 0 ? kEffectFade : (ch == 1 ? kEffectRamp : 17);
        set_all(c.k, c.value);
        StartPalette(*palette, clock.now());
        NewRampsNow(*palette, clock.now());
        // A fade has 256 positions to cover, so 300 ticks are enough even at a step of 1. Morph
        // rates of 0 and -5 must therefore still move forward by at least that much.
        for (int t = 0; t < 300; ++t) tick();
        for (const PaletteChannel& ch : palette->channels) EXPECT_EQ(ch.fading, 0) << "the fade ended";
    }
}

TEST_F(PaletteFixture, CycleRateIsTheRedChannelsWithinItsLimits) {
    struct Case {
        int32_t red, expected;
    };
    // The result is held within 10 and 200. Blue is set to 99 to show that its value has no
    // influence.
    for (Case c : {Case{30, 30}, Case{0, 10}, Case{5000, 200}}) {
        set(kRed, kPalCycleRate, c.red);
        set(kBlue, kPalCycleRate, 99);
        EXPECT_EQ(PaletteCycleRate(*palette), c.expected);
    }
}

TEST_F(PaletteFixture, SameSeedSameColours) {
    VirtualClock clock2{kStart};
    EngineContext ctx2{&clock2};
    PaletteSettings settings2{};
    ColourTable colours2{};
    std::atomic<uint32_t> version2{0};
    auto twin = CreatePaletteObject(ctx2, settings2, colours2, version2);
    settings.effect[kGreen] = settings2.effect[kGreen] = kEffectRandom;
    settings.effect[kBlue] = settings2.effect[kBlue] = kEffectCoarse;
    StartPalette(*palette, clock.now());
    StartPalette(*twin, clock2.now());
    // 2000 ticks are 60 s, twice the longest duration, so ramp changes and their random choices
    // are part of the comparison.
    for (int t = 0; t < 2000; ++t) {
        tick();
        clock2.advance(30);
        PaletteStep(*twin, clock2.now());
    }
    EXPECT_EQ(colours, colours2);
}

// Writes the 236 colours of 200 consecutive ticks for three effect settings side by side as a PNG,
// one row per tick (MANDRA_PALETTE_STRIP names the file, else it goes to the private home): "Ramp",
// "Fade", "Smooth" with new ramps at tick 100; all "Coarse" going the other way; "Custom" with a
// blacked-out blue. It checks
// what the picture must show: rows scroll by Direction, a blacked-out channel stays 0.
TEST(PaletteStrip, ColoursOverTwoHundredTicks) {
    struct Panel {
        int32_t effect[3];
        int32_t direction;
        int new_ramps_at;  // tick, or -1
    };
    const Panel panels[] = {
        {{kEffectRamp, kEffectFade, kEffectSmooth}, 1, 100},
        {{kEffectCoarse, kEffectCoarse, kEffectCoarse}, -2, -1},
        {{kEffectCustom, kEffectCustom, kEffectBlackout}, 1, -1},
    };
    constexpr int kTicks = 200, kGap = 4;
    constexpr int kWidth = 3 * kAnimatedIndexCount + 2 * kGap;
    // Filled with 255, so the four-pixel gaps between the panels stay white. The picture is 3 *
    // 236 + 2 * 4 = 716 pixels wide.
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kTicks * 3, 255);
    for (int n = 0; n < 3; ++n) {
        const Panel& panel = panels[n];
        VirtualClock clock{20000};
        EngineContext ctx{&clock};
        PaletteSettings settings{};
        ColourTable colours{};
        std::atomic<uint32_t> version{0};
        auto palette = CreatePaletteObject(ctx, settings, colours, version);
        for (int c = 0; c < kPaletteChannels; ++c) {
            settings.effect[c] = panel.effect[c];
            settings.controls[c][kPalDirection].value = panel.direction;
            // No events and a 20 s duration keep reversals, jumps and automatic ramps out of the 6
            // s run; the scroll check below relies on that.
            settings.controls[c][kPalEvent].value = 3000;
            settings.controls[c][kPalSeconds].value = 20;
        }
        StartPalette(*palette, clock.now());
        std::array<uint32_t, kAnimatedIndexCount> previous{};
        for (int t = 0; t < kTicks; ++t) {
            if (t == panel.new_ramps_at) NewRampsNow(*palette, clock.now());
            clock.advance(30);
            PaletteStep(*palette, clock.now());
            const auto& row = palette->entries;
            for (int i = 0; i < kAnimatedIndexCount; ++i) {
                // The offset is row, then panel, then index, times three bytes. Tick 2, panel 1,
                // index 0 gives (2 * 716 + 240) * 3 = 5016.
                uint8_t* px = &pixels[(static_cast<size_t>(t) * kWidth + n * (kAnimatedIndexCount + kGap) + i) * 3];
                px[0] = RedOf(row[i]);
                px[1] = GreenOf(row[i]);
                px[2] = BlueOf(row[i]);
                if (panel.effect[kBlue] == kEffectBlackout) {
                    ASSERT_EQ(px[2], 0);
                }
            }
            // While a fade runs, colours are blended as well as scrolled, so rows cannot be
            // compared. The slowest morph rate in the reset range, 6, needs 43 ticks, which 50
            // covers.
            const bool fading = panel.new_ramps_at >= 0 && t >= panel.new_ramps_at && t < panel.new_ramps_at + 50;
            if (t > 0 && !fading) {
                const int d = panel.direction;
                // The bounds leave out the newly filled end and keep i + d inside the previous
                // row: 0 to 234 for a direction of 1, 2 to 235 for -2.
                for (int i = std::max(0, -d); i < kAnimatedIndexCount - std::max(0, d); ++i) {
                    ASSERT_EQ(row[i], previous[i + d]) << "panel " << n << " tick " << t << " index " << i;
                }
            }
            previous = row;
        }
    }
    const char* named = std::getenv("MANDRA_PALETTE_STRIP");
    const std::string path = named ? named : std::string(std::getenv("MANDRA_HOME")) + "/palette-strip.png";
    EXPECT_TRUE(WriteRgbPixelsPng(path, pixels.data(), kWidth, kTicks));
}

// Another thread's key operations meet the ticks only through atomics (run it under the thread
// sanitizer to see a race).
TEST_F(PaletteFixture, HostOperationsFromAnotherThread) {
    StartPalette(*palette, clock.now());
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int n = 0; !done.load(); ++n) {
            NegateDirections(*palette);
            SetAllEffects(*palette, n % 7);
            NewRampSoon(*palette, kStart + static_cast<Tick>(n));
            palette->brightness.store(50 + n % 150, std::memory_order_relaxed);
        }
    });
    // The ticks use a local time and not the fixture's clock, so the two threads have no clock in
    // common.
    Tick now = kStart;
    for (int t = 0; t < 2000; ++t) {
        now += 30;
        PaletteStep(*palette, now);
    }
    // The host loops until it sees this flag. It must be joined before its std::thread is
    // destroyed, because destroying a joinable thread terminates the program.
    done.store(true);
    host.join();
    for (int c = 0; c < kPaletteChannels; ++c) {
        EXPECT_GE(settings.effect[c], kEffectRamp);
        EXPECT_LE(settings.effect[c], kEffectCustom);
        // Negating changes only the sign, so the magnitude is still the default of 1 however many
        // requests the ticks took up.
        EXPECT_EQ(std::abs(control(c, kPalDirection).value), 1);
    }
}
