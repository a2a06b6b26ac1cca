/*
 * Builds a ramp of bytes for each colour channel, scrolls or blends it, and packs the three into
 * the colours stored in the surface's table. NewRamp picks a wave and fills a ramp through
 * ComputeEntry; Cycle moves the ramp and has ComputeEntry fill the gap, with wave_counter carrying
 * the sampling on from where it stopped. PaletteTick serves queued requests, starts due ramps,
 * blends or scrolls, then scales and publishes through WriteColours. CreatePaletteObject leaves
 * the ramps at zero, so StartPalette has to fill them before the first tick.
 */
#include "palette/palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/control.h"
#include "core/sine_table.h"

namespace mandra {

namespace {

// Casting an out-of-range double to int32_t is undefined, so both ends are tested first. The
// negated comparisons also catch NaN, which gives INT32_MIN.
int32_t Saturate(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Negating INT32_MIN would overflow, so it becomes INT32_MAX.
int32_t Negated(int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// trunc(Evaluate(...)) over the range as stored, so a reversed range inverts.
int32_t EvaluateStored(EngineContext& ctx, Control& c) {
    return Saturate(Evaluate(ctx, c.source, c.phase, static_cast<float>(c.sense), static_cast<float>(c.range_lo),
                             static_cast<float>(c.range_hi)));
}

// A control that follows its source on every use when the palette may animate it.
int32_t LiveValue(PaletteObject& p, Control& c) {
    // The result is written back to the control; otherwise the value last settled or negated stays
    // in force.
    if (PaletteChangesPerFrame(*p.ctx, c.source)) c.value = EvaluateStored(*p.ctx, c);
    return c.value;
}

// Points into the display's settings, so values written through it persist there.
Control* ChannelControls(PaletteObject& p, int c) { return p.settings->controls[c]; }

uint8_t CustomByte(const Rgb& e, int c) { return c == kRed ? e.r : (c == kGreen ? e.g : e.b); }

// Indices into the 2048-sample tables wrap as on two's complement, whatever the signs.
uint32_t WaveIndex(int32_t factor, uint32_t counter, int32_t offset) {
    // The mask needs a power-of-two table size. Factor -1 at counter 1 with offset 0 gives
    // 0xFFFFFFFF, which masks to 2047, the last sample.
    return (static_cast<uint32_t>(factor) * counter + static_cast<uint32_t>(offset)) & (kWaveTableSize - 1);
}

void ApplyEffect(PaletteObject& p, PaletteChannel& ch, int32_t effect) {
    switch (effect) {
        case kEffectRamp: ch.ramp = 1; break;
        case kEffectFade: ch.fade = 1; break;
        case kEffectSmooth: ch.spikes = 0; break;
        case kEffectCoarse: ch.spikes = 1; break;
        case kEffectBlackout: ch.blackout = 1; break;
        case kEffectRandom:
            ch.ramp = (p.ctx->rand() % 6 == 1);
            if (!ch.ramp) ch.fade = (p.ctx->rand() % 6 == 1);
            break;
        case kEffectCustom: ch.custom = 1; break;
        default: break;  // an unknown stored effect gets the plain wave
    }
}

// Host requests are stored by other threads; only the palette thread touches the settings.
void ServeRequests(PaletteObject& p) {
    // The exchange leaves -1 behind, so a request is served once; the range test below rejects
    // that -1. Channels take up the new effect when NewRamp next calls ApplyEffect.
    const int32_t effect = p.requested_effect.exchange(-1, std::memory_order_relaxed);
    if (effect >= kEffectRamp && effect <= kEffectCustom) {
        for (int c = 0; c < kPaletteChannels; ++c) p.settings->effect[c] = effect;
    }
    const uint32_t flips = p.requested_direction_flips.exchange(0, std::memory_order_relaxed);
    // Two flips cancel out, so only the parity counts: three requests between ticks negate once.
    // Wrapping of the unsigned counter keeps the parity.
    if (flips % 2 == 1) {
        for (int c = 0; c < kPaletteChannels; ++c) {
            Control& d = ChannelControls(p, c)[kPalDirection];
            d.value = Negated(d.value);
        }
    }
}

void WriteColours(PaletteObject& p) {
    for (int i = 0; i < kAnimatedIndexCount; ++i) {
        std::atomic_ref<uint32_t>((*p.colours)[kFirstAnimatedEntry + i]).store(p.entries[i], std::memory_order_relaxed);
    }
    // The release increment comes after the colour stores, so a reader that acquires the new
    // version sees these colours or later ones.
    p.colour_version->fetch_add(1, std::memory_order_release);
}

// The bouncing walk of the initial custom palette.
void FillRandomCustomPalette(PaletteObject& p) {
    EngineContext& ctx = *p.ctx;
    int32_t value[3], step[3];
    for (int32_t& v : value) v = ctx.rand() & 255;
    for (int32_t& s : step) s = ctx.rand() % 10;
    for (Rgb& e : p.settings->custom) {
        for (int c = 0; c < 3; ++c) {
            const int32_t next = value[c] + step[c];
            // A step that would leave 0..255 is turned round and the value repeats for one entry:
            // 250 with step 9 stays 250, then goes to 241.
            if (next < 0 || next > 255) step[c] = -step[c];
            else value[c] = next;
        }
        e = Rgb{static_cast<uint8_t>(value[0]), static_cast<uint8_t>(value[1]), static_cast<uint8_t>(value[2])};
    }
}

}  // namespace

std::unique_ptr<PaletteObject> CreatePaletteObject(EngineContext& ctx, PaletteSettings& settings,
                                                   ColourTable& colours, std::atomic<uint32_t>& colour_version) {
    // Seeding has to precede the draws of FillRandomCustomPalette, or they would not depend on
    // this seed.
    ctx.random.seed(ctx.now());
    auto p = std::make_unique<PaletteObject>();
    p->ctx = &ctx;
    p->settings = &settings;
    p->colours = &colours;
    p->colour_version = &colour_version;
    p->needs_update = 1;
    ResetPaletteControls(*p);
    WriteColours(*p);
    FillRandomCustomPalette(*p);
    return p;
}

void DestroyPaletteObject(std::unique_ptr<PaletteObject>& palette) { palette.reset(); }

// Leaves the ramps, the wave and wave_counter alone; NewRamp rebuilds them.
void ResetPaletteControls(PaletteObject& p) {
    ResetPaletteControls(*p.settings);
    for (PaletteChannel& ch : p.channels) {
        ch.duration = 15000;
        ch.next_change.store(0, std::memory_order_relaxed);
        ch.ramp = ch.fade = ch.spikes = ch.blackout = ch.custom = 0;
        ch.fading = 0;
        ch.event_counter = 0;
    }
}

// Fills current directly, so the first ramps appear without a cross-fade. The channels draw from
// one shared random generator, so another order would give other colours for the same seed.
void StartPalette(PaletteObject& p, Tick now) {
    for (int c = 0; c < kPaletteChannels; ++c) NewRamp(p, c, now);
}

void NewRamp(PaletteObject& p, int c, Tick now) {
    EngineContext& ctx = *p.ctx;
    PaletteChannel& ch = p.channels[c];
    Control* controls = ChannelControls(p, c);
    SettleControls(ctx, controls, kPaletteControls);

    const int32_t seconds = std::clamp(controls[kPalSeconds].value, 0, kPaletteControlDefs[kPalSeconds].limit_hi);
    ch.duration = seconds * 1000;
    ch.next_change.store(now + static_cast<Tick>(ch.duration), std::memory_order_relaxed);

    ch.ramp = ch.fade = ch.blackout = 0;
    // The coin toss comes before ApplyEffect so that the Smooth and Coarse effects can override
    // it.
    ch.spikes = ctx.rand() % 2;
    ApplyEffect(p, ch, p.settings->effect[c]);

    if (ctx.rand() % 2 == 1) CopySineTable(ch.wave);
    else MakeTriangleTable(ch.wave, kTriangleStep);
    if (ch.spikes) AddSpikes(ctx, ch.wave);

    ch.density = controls[kPalDensity].value;
    ch.offset = ctx.rand() % kAnimatedIndexCount;
    // Each ComputeEntry call advances the counter, so entry i takes sample i and, without
    // blackout, Cycle later continues at 236.
    ch.wave_counter = 0;
    for (int i = 0; i < kAnimatedIndexCount; ++i) ComputeEntry(p, c, i);
}

// The sample comes from wave_counter, not from i, so the order of calls decides which entry gets
// which part of the wave.
void ComputeEntry(PaletteObject& p, int c, int i) {
    PaletteChannel& ch = p.channels[c];
    // Returning here leaves the counter where it is.
    if (ch.blackout) {
        ch.current[i] = 0;
        return;
    }
    Control* controls = ChannelControls(p, c);
    const uint32_t counter = static_cast<uint32_t>(ch.wave_counter);

    int32_t x;
    if (ch.custom) {
        x = CustomByte(p.settings->custom[counter % kAnimatedIndexCount], c);
    } else {
        // The shift brings a sample down to a byte: 16383 becomes 255.
        x = std::abs(ch.wave[WaveIndex(ch.density, counter, ch.offset)]) >> 6;
    }

    Control& intensity = controls[kPalIntensity];
    if (intensity.source > kSourceRandom) intensity.value = EvaluateStored(*p.ctx, intensity);
    // The product is taken in 64 bits because the intensity may be any int32_t. 150 percent of 200
    // is 300 and clamps to 255; a negative intensity gives 0.
    int32_t value = ClampByte(static_cast<int64_t>(intensity.value) * x / 100);

    Control& density = controls[kPalDensity];
    // The sample above is already taken, so a changed density counts from the next entry on.
    if (PaletteChangesPerFrame(*p.ctx, density.source)) ch.density = LiveValue(p, density);

    const SineTableArray& sine = SineTable();
    if (ch.fade) {
        const int32_t f = LiveValue(p, controls[kPalFadeFactor]);
        // Taking the magnitude lets both halves of the sine through, unlike the ramp below. A
        // value of 200 at s = 8192 comes out as 100.
        const int32_t s = std::abs(sine[WaveIndex(f, counter, 0)]);
        value = s > 0 ? value * s / 16383 : 0;
    } else if (ch.ramp) {
        const int32_t r = LiveValue(p, controls[kPalRampDecay]);
        const int32_t s = sine[WaveIndex(r, counter, 0)];
        // Only the falling positive half of each sine period lets the colour through.
        value = (ch.last_envelope > s && s > 0) ? value * s / 16383 : 0;
        // Kept for the next call, which compares against it to tell a falling envelope. With a
        // decay factor of 0 the envelope never falls, so the entries after the first are black.
        ch.last_envelope = s;
    }
    ch.current[i] = static_cast<uint8_t>(value);
    // Counting unsigned makes the counter wrap instead of overflowing.
    ch.wave_counter = static_cast<int32_t>(counter + 1);
}

// The gap is filled outward from the kept entries so the wave joins up: by = 3 computes 233, 234,
// 235, and by = -3 computes 2, 1, 0. Clamping to the ramp length keeps the moves in bounds; at 236
// nothing is kept and the whole ramp is recomputed.
void Cycle(PaletteObject& p, int c, int32_t by) {
    ChannelRamp& ramp = p.channels[c].current;
    const int32_t n = kAnimatedIndexCount;
    const int32_t d = std::clamp(by, -n, n);
    if (d > 0) {
        std::memmove(ramp.data(), ramp.data() + d, static_cast<size_t>(n - d));
        for (int i = n - d; i < n; ++i) ComputeEntry(p, c, i);
    } else if (d < 0) {
        const int32_t m = -d;
        std::memmove(ramp.data() + m, ramp.data(), static_cast<size_t>(n - m));
        for (int i = m - 1; i >= 0; --i) ComputeEntry(p, c, i);
    }
}

void PaletteTick(PaletteObject& p, Tick now) {
    ServeRequests(p);

    for (int c = 0; c < kPaletteChannels; ++c) {
        PaletteChannel& ch = p.channels[c];
        // A channel in mid-fade is passed over, so a ramp that falls due then waits until the fade
        // has ended.
        if (ch.fading || !TickAfter(now, ch.next_change.load(std::memory_order_relaxed))) continue;
        // NewRamp overwrites current, so the shown ramp is saved first and the new one copied to
        // target afterwards. The blend below then rewrites current within this same tick.
        ch.old = ch.current;
        NewRamp(p, c, now);
        ch.target = ch.current;
        ch.fading = 1;
        ch.fade_position = 0;
        // A step below 1 would never end the fade.
        ch.fade_step = std::max(1, LiveValue(p, ChannelControls(p, c)[kPalMorphRate]));
        p.update_count = 0;
        p.needs_update = 1;
    }

    if (!p.needs_update) return;
    // Without a hardware palette, the tick that finds the count at 237 is the last to recompute
    // until another ramp starts.
    if (p.update_count > kAnimatedIndexCount) p.needs_update = p.hardware_palette ? 1 : 0;
    else ++p.update_count;

    for (int c = 0; c < kPaletteChannels; ++c) {
        PaletteChannel& ch = p.channels[c];
        if (ch.fading) {
            const int32_t t = ch.fade_position;
            for (int i = 0; i < kAnimatedIndexCount; ++i) {
                // The weights add up to 255 and the shift divides by 256, so the result is at most
                // 254. At t = 100, 200 fading to 40 gives 35000 >> 8 = 136.
                ch.current[i] = static_cast<uint8_t>((ch.old[i] * (255 - t) + ch.target[i] * t) >> 8);
            }
            // Comparing against 255 - fade_step avoids overflow in the sum for a huge step. With
            // step 10 the positions run 0, 10 and so on to 250, then 256 ends the fade after 26
            // ticks.
            ch.fade_position = t > 255 - ch.fade_step ? 256 : t + ch.fade_step;
            if (ch.fade_position > 255) ch.fading = 0;
        } else {
            Cycle(p, c, LiveValue(p, ChannelControls(p, c)[kPalDirection]));
        }
    }

    // Factors beyond kSaturating turn every non-zero byte into 255 anyway; within it the
    // products fit 32 bits.
    constexpr int32_t kSaturating = 256 * 100;
    int32_t scale[kPaletteChannels];
    for (int c = 0; c < kPaletteChannels; ++c) {
        scale[c] = std::clamp(LiveValue(p, ChannelControls(p, c)[kPalScale]), 0, kSaturating);
    }
    const int32_t brightness = std::clamp(p.brightness.load(std::memory_order_relaxed), 0, kSaturating);
    for (int i = 0; i < kAnimatedIndexCount; ++i) {
        uint32_t rgb = 0;
        for (int c = 0; c < kPaletteChannels; ++c) {
            int32_t v = std::min(255, p.channels[c].current[i] * scale[c] / 100);
            // Brightness applies after the first clip: 200 at scale 150 is cut to 255, and
            // brightness 50 then gives 127, not 150.
            if (brightness != 100) v = std::min(255, v * brightness / 100);
            rgb = (rgb << 8) | static_cast<uint32_t>(v);
        }
        p.entries[i] = rgb;
    }
    WriteColours(p);
}

void PaletteEvents(PaletteObject& p) {
    for (int c = 0; c < kPaletteChannels; ++c) {
        PaletteChannel& ch = p.channels[c];
        Control* controls = ChannelControls(p, c);
        const int32_t rate = controls[kPalEvent].value;
        if (rate == kPaletteControlDefs[kPalEvent].limit_hi) continue;  // 3000: never
        const int32_t before = ch.event_counter;
        if (ch.event_counter < INT32_MAX) ++ch.event_counter;
        // The count before this tick must exceed the rate, so an event comes every rate + 2 calls:
        // rate 10 fires on the twelfth.
        if (before <= rate) continue;
        ch.event_counter = 0;
        if (p.ctx->rand() % 2 == 0) {
            controls[kPalDirection].value = Negated(controls[kPalDirection].value);
        } else {
            // Entries already in the ramp stay; the jump shows in those computed from now on.
            ch.wave_counter = p.ctx->rand() % kWaveTableSize;
        }
    }
}

void PaletteStep(PaletteObject& p, Tick now) {
    PaletteTick(p, now);
    PaletteEvents(p);
}

// The green and blue rates have no influence.
int32_t PaletteCycleRate(const PaletteObject& p) {
    const PaletteControlDef& d = kPaletteControlDefs[kPalCycleRate];
    return std::clamp(p.settings->controls[kRed][kPalCycleRate].value, d.limit_lo, d.limit_hi);
}

void NewRampSoon(PaletteObject& p, Tick now) {
    for (PaletteChannel& ch : p.channels) ch.next_change.store(now + 500, std::memory_order_relaxed);
}

// There is one slot, so of several calls between two ticks the last wins.
void SetAllEffects(PaletteObject& p, int32_t effect) {
    if (effect < kEffectRamp || effect > kEffectCustom) return;
    p.requested_effect.store(effect, std::memory_order_relaxed);
}

// Just moves the due times; the rebuilding is left to PaletteTick because NewRamp changes state
// that is not atomic.
void NewRampsNow(PaletteObject& p, Tick now) {
    for (PaletteChannel& ch : p.channels) ch.next_change.store(now, std::memory_order_relaxed);
}

void NegateDirections(PaletteObject& p) { p.requested_direction_flips.fetch_add(1, std::memory_order_relaxed); }

}  // namespace mandra
