/*
 * Turns a control's source, range and sense into a number. Evaluate does the work: wave sources
 * advance the caller's phase and look up the sine table, sound sources keep a smoothed level in
 * that same phase, and noise draws from the context's generator. EvaluateInt and EvaluateControl
 * reduce the result to an integer inside the range, while SettleControls stores it in the control.
 * Since phase and generator are state, evaluating twice takes two steps, so a caller that needs
 * one number twice must keep it.
 */
#include "core/control.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/module.h"
#include "core/sine_table.h"
#include "sound/sound_level.h"

namespace mandra {

// The position in this table is not the source number: position 3 holds source 22. Look entries up
// by value, as SourceName does.
const std::array<SourceInfo, kSourceCount> kSourcesInDialogOrder = {{
    {0, "Set", false},
    {1, "Random", false},
    {2, "Oscillate", true},
    {22, "Fast Oscillate", true},
    {23, "Slow Oscillate", true},
    {24, "Even Oscillation Values", true},
    {25, "Odd Oscillation Values", true},
    {26, "Toggle", true},
    {27, "Fast Toggle", true},
    {28, "Slow Toggle", true},
    {29, "Even Volume Values", true},
    {30, "Odd Volume Values", true},
    {31, "Noise (Random Values)", true},
    {3, "Volume", true},
    {4, "Left Volume", true},
    {5, "Right Volume", true},
    {6, "150Hz", true},
    {7, "400Hz", true},
    {8, "600Hz", true},
    {9, "800Hz", true},
    {10, "1KHz", true},
    {11, "1.5KHz", true},
    {12, "2KHz", true},
    {13, "2.5KHz", true},
    {14, "3.25KHz", true},
    {15, "4KHz", true},
    {16, "5KHz", true},
    {17, "6.25KHz", true},
    {18, "8KHz", true},
    {19, "10KHz", true},
    {20, "12.5KHz", true},
    {21, "18KHz", true},
}};

const char* SourceName(int32_t source) {
    for (const SourceInfo& s : kSourcesInDialogOrder) {
        if (s.value == source) return s.name;
    }
    return nullptr;
}

bool IsSoundSource(int32_t s) { return (s >= 3 && s <= 21) || s == 29 || s == 30; }
bool IsWaveSource(int32_t s) { return s == 2 || (s >= 22 && s <= 28); }

// The starting value, source, sense and range also become the defaults, and ClampControls later
// falls back on default_value. Nothing here checks them against the limits.
void DefineControl(Control& c, int32_t store_number, const char* name, int32_t limit_lo, int32_t limit_hi,
                   int32_t range_lo, int32_t range_hi, int32_t value, int32_t source, int32_t sense,
                   int32_t animatable) {
    c.defined = 1;
    std::memset(c.name, 0, sizeof c.name);
    // Copying at most 31 bytes into the zeroed array keeps the terminator; longer names are cut.
    std::strncpy(c.name, name, sizeof c.name - 1);
    c.store_number = store_number;
    c.limit_lo = limit_lo;
    c.limit_hi = limit_hi;
    c.range_lo = c.default_range_lo = range_lo;
    c.range_hi = c.default_range_hi = range_hi;
    c.value = c.default_value = value;
    c.source = c.default_source = source;
    c.sense = c.default_sense = sense;
    c.phase = 0.5f;
    c.animatable = animatable;
}

void DefineControl(Module& m, int slot, int32_t store_number, const char* name, int32_t limit_lo,
                   int32_t limit_hi, int32_t range_lo, int32_t range_hi, int32_t value, int32_t source,
                   int32_t sense, int32_t animatable) {
    if (slot < 0 || slot >= kControlSlots) return;
    DefineControl(m.controls[slot], store_number, name, limit_lo, limit_hi, range_lo, range_hi, value, source,
                  sense, animatable);
}

namespace {

// Phase added per evaluation; a whole wave is 1.0. With sense 10 a normal source steps 0.025 and
// repeats after 40 evaluations, a fast one after 4, a slow one after 400.
float WaveStep(int32_t s, float r) {
    switch (s) {
        case kSourceFastOscillate:
        case kSourceFastToggle:
            return r * 0.025f;
        case kSourceSlowOscillate:
        case kSourceSlowToggle:
            return r * 0.00025f;
        default:
            return r * 0.0025f;
    }
}

// Below this bound the table index stays under 1024 * 2048 = 2^21, and a float still resolves an
// eighth of a table entry.
constexpr float kFarPhase = 1024.0f;

bool IsToggle(int32_t s) { return s >= kSourceToggle && s <= kSourceSlowToggle; }

// Even sources (24, 29) want even integers, odd ones (25, 30) odd integers. Worked in 64 bits:
// an unclamped range (palette fields) may reach the ends of int32, where the step has no room.
float ParityAdjust(int32_t s, float v, float mn, float mx) {
    // Written as a negated test so that NaN also leaves here, before the integer conversions.
    if (!(std::fabs(v) < 4.0e9f && std::fabs(mn) < 4.0e9f && std::fabs(mx) < 4.0e9f)) return v;
    const bool want_odd = (s == kSourceOddOscillation || s == kSourceOddVolume);
    int64_t n = static_cast<int64_t>(v);
    // Example for an even source on 0..7: 7.3 truncates to 7 and becomes 8, which is out of range,
    // so 6 is used. On 7..7 no even number fits and v comes back unchanged.
    if (((n & 1) != 0) != want_odd) n += 1;
    const int64_t a = static_cast<int64_t>(mn + 0.5f);
    const int64_t b = static_cast<int64_t>(mx + 0.5f);
    if (a <= n && n <= b) return static_cast<float>(n) + 0.000001f;
    const int64_t m = n - 2;
    if (a <= m && m <= b) return static_cast<float>(m) + 0.000001f;
    return v;
}

// Truncation toward zero that saturates, and reads a damaged (non-finite) value as 0.
int32_t TruncateToInt(float e) {
    // Only NaN differs from itself; the infinities go on to saturate at the bounds below.
    if (e != e) return 0;
    if (e >= 2147483647.0f) return INT32_MAX;
    if (e <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(e);
}

}  // namespace

// A range given high to low is meaningful: the result still lies between the same ends, but wave
// and sound sources run the opposite way. Noise ignores the order.
float Evaluate(EngineContext& ctx, int32_t s, float& p, float r, float lo, float hi) {
    const float mn = lo < hi ? lo : hi;
    const float mx = lo < hi ? hi : lo;
    const int32_t force = ctx.force_extreme.load(std::memory_order_relaxed);
    // Forced results return before the phase moves or a random number is drawn, so both stay where
    // they were.
    if (force == 1) return mx;
    if (force == 2) return mn;

    if (IsWaveSource(s)) {
        p = p + WaveStep(s, r);
        // Only the phase's fraction picks the wave entry. A huge sense (a damaged file) would run
        // the phase past what an index can hold, so a far phase is brought back into [0, 1).
        if (!(std::fabs(p) < kFarPhase)) p = std::isfinite(p) ? p - std::floor(p) : 0.0f;
        // The mask wraps whole turns and negative phases alike: 1.25 gives 2560 and then entry
        // 512, and -0.25 gives -512 and then entry 1536.
        const int32_t i = static_cast<int32_t>(p * 2048.0f) & 2047;
        float w = WaveSample(SineTable()[i]);
        if (lo > hi) w = 1.0f - w;
        // Rounding a wave between 0 and 1 leaves just those two values, so a toggle jumps between
        // the ends of the range.
        if (IsToggle(s)) w = static_cast<float>(static_cast<int32_t>(w + 0.5f));
        const float v = (mx - mn) * w + mn;
        if (s == kSourceEvenOscillation || s == kSourceOddOscillation) return ParityAdjust(s, v, mn, mx);
        return v;
    }
    if (s == kSourceNoise) {
        return static_cast<float>(ctx.rand()) * 3.051851e-5f * (mx - mn) + mn;
    }
    if (!IsSoundSource(s)) return mn;  // "Set", "Random" and unknown values carry no motion

    int32_t measured = s;
    // In slow mode every sound source above 3 becomes plain volume. That includes the even and odd
    // volume sources, which therefore skip the parity step below.
    if (ctx.frame->slow_cpu.load() != 0 && measured > 3) measured = kSourceVolume;
    const int32_t level_source = (measured == kSourceEvenVolume || measured == kSourceOddVolume) ? kSourceVolume : measured;
    float level = SoundLevel(*ctx.frame, ctx.gain, ctx.frame->auto_gain.load() != 0, level_source);
    if (lo >= hi) level = 1.0f - level;
    // For sound, the phase holds the smoothed level. Sense is the weight of the new level in
    // tenths: 10 follows it at once, and with sense 2 a phase of 0.5 and a level of 1 give 0.6.
    p = ((10.0f - r) * p + r * level) * 0.1f;
    if (!(p >= 0.0f && p <= 1.0f)) p = p > 1.0f ? 1.0f : 0.0f;  // a damaged phase or level restarts
    const float v = (mx - mn) * p + mn + 0.000001f;
    if (measured == kSourceEvenVolume || measured == kSourceOddVolume) return ParityAdjust(measured, v, mn, mx);
    return v;
}

// Sorting the ends first means a reversed range does not reverse the motion here, unlike in
// SettleControls, which passes the ends as they stand.
int32_t EvaluateInt(EngineContext& ctx, int32_t source, float& phase, float sense, int32_t range_lo,
                    int32_t range_hi) {
    const int32_t a = range_lo < range_hi ? range_lo : range_hi;
    const int32_t b = range_lo < range_hi ? range_hi : range_lo;
    const float e = Evaluate(ctx, source, phase, sense, static_cast<float>(a), static_cast<float>(b));
    // Saturate before converting: a float beyond int32 would be undefined to convert (the float
    // of INT32_MAX is 2^31, so the range test alone does not keep it out).
    if (!(e >= static_cast<float>(a))) return a;
    if (!(e <= static_cast<float>(b))) return b;
    const int32_t v = TruncateToInt(e);
    // Floats round large bounds, so the integer needs its own clamp: 16777217 becomes 16777216.0f,
    // and a result equal to that passes the float test yet lies one below the range.
    return v < a ? a : (v > b ? b : v);
}

int32_t EvaluateControl(EngineContext& ctx, Control& c) {
    // Evaluate would give the bottom of the range for these two sources, so the stored value must
    // be returned before calling it.
    if (c.source == kSourceSet || c.source == kSourceRandom) return c.value;
    return EvaluateInt(ctx, c.source, c.phase, static_cast<float>(c.sense), c.range_lo, c.range_hi);
}

bool ChangesPerFrame(const EngineContext& ctx, int32_t s) {
    if (s == kSourceOscillate || (s >= 22 && s <= 28) || s == kSourceNoise) return true;
    if (IsSoundSource(s)) {
        return ctx.frame->sound_arriving.load() != 0 && ctx.frame->sound_enabled_modules.load() != 0;
    }
    return false;
}

bool PaletteChangesPerFrame(const EngineContext& ctx, int32_t s) {
    if (s == kSourceOscillate) return true;
    if (s < 3) return false;
    return ctx.frame->sound_arriving.load() != 0 && ctx.frame->sound_enabled_palette.load() != 0;
}

void RandomizeControls(EngineContext& ctx, Control* controls, int count) {
    for (int i = 0; i < count; ++i) {
        Control& c = controls[i];
        if (!c.defined || c.source != kSourceRandom) continue;
        const int32_t a = c.range_lo < c.range_hi ? c.range_lo : c.range_hi;
        // The difference is taken in 64 bits because a range across all of int32 would overflow
        // 32. For 3..7 the span is 5, and a draw of 12 gives 3 + 2 = 5.
        const int64_t span = std::llabs(static_cast<int64_t>(c.range_hi) - c.range_lo) + 1;
        c.value = static_cast<int32_t>(a + ctx.rand() % span);
    }
}

// Leaves a current number in the value of each defined control and moves the phases one step.
// Random controls draw first and noise sources afterwards from the same generator, so swapping the
// passes would change the numbers.
void SettleControls(EngineContext& ctx, Control* controls, int count) {
    RandomizeControls(ctx, controls, count);
    for (int i = 0; i < count; ++i) {
        Control& c = controls[i];
        if (!c.defined || c.source <= kSourceRandom) continue;
        const float e = Evaluate(ctx, c.source, c.phase, static_cast<float>(c.sense), static_cast<float>(c.range_lo),
                                 static_cast<float>(c.range_hi));
        // Not clamped to the range as EvaluateInt does; the conversion only saturates at the ends
        // of int32.
        c.value = TruncateToInt(e);
    }
}

// An out-of-limit value returns to its default, not to the nearest limit, and each range end
// returns to its own side: with limits 0..100, a low end of 150 becomes 0. A reversed range within
// the limits stays reversed.
void ClampControls(Control* controls, int count) {
    for (int i = 0; i < count; ++i) {
        Control& c = controls[i];
        if (!c.defined) continue;
        if (c.value < c.limit_lo || c.value > c.limit_hi) c.value = c.default_value;
        if (c.range_lo < c.limit_lo || c.range_lo > c.limit_hi) c.range_lo = c.limit_lo;
        if (c.range_hi < c.limit_lo || c.range_hi > c.limit_hi) c.range_hi = c.limit_hi;
    }
}

void RandomizeControls(EngineContext& ctx, Module& m) { RandomizeControls(ctx, m.controls, kControlSlots); }
void SettleControls(EngineContext& ctx, Module& m) { SettleControls(ctx, m.controls, kControlSlots); }
void ClampControls(Module& m) { ClampControls(m.controls, kControlSlots); }

// Keeps the fraction that RandomizeControls discards: on 3..7 a draw of 16384 gives about 5.5.
double RandomReal(EngineContext& ctx, const Control& c) {
    const int32_t a = c.range_lo < c.range_hi ? c.range_lo : c.range_hi;
    const long double span = std::llabs(static_cast<int64_t>(c.range_hi) - c.range_lo) + 1;
    return static_cast<double>(a + static_cast<long double>(ctx.rand()) * static_cast<long double>(3.0518509e-5f) * span);
}

void ApplySoundFallback(EngineContext& ctx, Control& c, bool palette_side, bool in_dialog) {
    if (!c.defined || !IsSoundSource(c.source)) return;
    SpectrumFrame& f = *ctx.frame;
    const bool enabled = palette_side ? f.sound_enabled_palette.load() != 0 : f.sound_enabled_modules.load() != 0;
    if (!in_dialog && (f.sound_arriving.load() == 0 || !enabled)) {
        // The parity sources keep their parity when they change to oscillation. Only source is
        // overwritten, so default_source still names the sound source.
        if (c.source == kSourceEvenVolume) c.source = kSourceEvenOscillation;
        else if (c.source == kSourceOddVolume) c.source = kSourceOddOscillation;
        else c.source = kSourceOscillate;
        // Leaving here keeps a replaced control from setting the flags below; they record only
        // sources that stay on sound.
        return;
    }
    f.modules_use_sound.store(1);
    if (palette_side) f.palette_uses_sound.store(1);
}

}  // namespace mandra
