/*
 * Turns sums of two precomputed tables, one indexed by column and one by row, into palette indexes
 * and hands them to RingFill, which paints a picture over many frames. Setup draws the random
 * choices, fills the tables and picks one pixel function; DrawPattern then advances the picture
 * ring by ring through PatternEdges, which calls that function. When RingFill reports the end, the
 * hold starts and Setup prepares the next texture at once, while the finished picture stays on
 * screen. All of this runs on the one PatternState behind m->state, so allocation must come before
 * initialization, and initialization before drawing.
 */
#include "modules/pattern.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/context.h"
#include "core/frame_surface.h"
#include "modules/tiling.h"
#include "modules/family.h"
#include "modules/texture_maths.h"

namespace mandra {

using PixelFn = int32_t (*)(PatternState&, int32_t, int32_t);

// Owned by m->state from AllocatePattern until FreePattern deletes it. The warp member keeps raw
// pointers into columns and rows, so neither vector may be resized after Setup has stored them.
struct PatternState {
    TextureHold hold;
    int32_t pause_ms = 0;
    std::vector<int32_t> columns;  // width + 1 entries
    std::vector<int32_t> rows;     // height + 1 entries
    EdgeImages edges;
    int32_t waves = 1;
    int32_t banding = 2048;
    int32_t diffuse = 0;
    int32_t divisor = 1;
    int32_t type = 0;
    int32_t turbulence_type = 0;
    int32_t density = 0, wave_type = 0;
    int32_t folding = 0;
    int32_t x_tiles = 1, y_tiles = 1, tile_type = 0;
    int32_t x_max = 0, y_max = 0;
    int32_t last = 0;
    // Scratch for XorType and Type17: the row's key, taken from y before the warp moves it and
    // used later in the same call.
    int32_t row_key = 0;
    float freq_a[31] = {}, freq_b[31] = {};
    float kx = 0.05f, ky = 0.05f;
    uint8_t shift = 6;
    int32_t parametric = 0;
    int32_t turbulent = 0;
    RingBounds ring{};
    WaveTable table{};
    WarpParams warp{};
    PixelFn pixel = nullptr;
    EngineContext* ctx = nullptr;
};

namespace {

// ---- pixel functions ----

struct Px {
    // A reference, not a copy, so building a Px for each pixel costs next to nothing and sees the
    // current shift even when Type18 has just changed it.
    PatternState& s;
    // The unsigned comparison catches negative and too large x in one test, and only those pay for
    // the modulo. With x_max 639, x = -1 becomes a huge unsigned number, fails the test and wraps
    // to column 639. Warped coordinates rely on this.
    int32_t C(int32_t x) const {
        return static_cast<uint32_t>(x) <= static_cast<uint32_t>(s.x_max) ? s.columns[x]
                                                                           : s.columns[PositiveMod(x, s.x_max + 1)];
    }
    int32_t R(int32_t y) const {
        return static_cast<uint32_t>(y) <= static_cast<uint32_t>(s.y_max) ? s.rows[y]
                                                                           : s.rows[PositiveMod(y, s.y_max + 1)];
    }
    int32_t X() const { return s.x_max; }
    int32_t Y() const { return s.y_max; }
    int32_t out(int32_t v) const { return PositiveMod(v >> s.shift, kAnimatedIndexCount); }
    void warp(int32_t& x, int32_t& y) const { ApplyWarp(s.warp, s.parametric, s.turbulent, s.turbulence_type, x, y); }
    // The sum of one wave pair of the module's table.
    int32_t wave_pair(int32_t x, int32_t y, int32_t i) const {
        // Samples the wave directly at the warped position instead of going through columns and
        // rows, without the random offsets BuildTable adds. The mask wraps the index into the 2048
        // table entries and also works for negative positions: -1 & 2047 is 2047.
        const int32_t cx = TruncToInt(static_cast<float>(x) / s.freq_b[i]) & 2047;
        const int32_t cy = TruncToInt(static_cast<float>(y) / s.freq_a[i]) & 2047;
        return s.table[cx] + s.table[cy];
    }
    // Takes the magnitude of each pair before averaging, so the result is never negative. Setup
    // keeps waves at 1 or more, which the division needs.
    int32_t sum(int32_t x, int32_t y) const {
        int32_t total = 0;
        for (int32_t i = 0; i < s.waves; ++i) total += std::abs(wave_pair(x, y, i));
        return total / s.waves;
    }
    // Cuts the value range into bands of s.banding and reads a differently mirrored point in three
    // of each four. With banding 2048, v = 5000 gives band 2, so the point is mirrored top to
    // bottom. Division truncates toward zero, so band 0 spans both signs; -3000 gives -1, which
    // the mask turns into band 3. Band 0 returns v as passed in, including any abs the caller
    // applied.
    int32_t band_mirror(int32_t v, int32_t x, int32_t y) const {
        switch ((v / s.banding) & 3) {
            case 1: return C(X() - x) + R(Y() - y);
            case 2: return C(x) + R(Y() - y);
            case 3: return C(X() - x) + R(y);
            default: return v;
        }
    }
    int32_t xor_key(int32_t x) const { return PositiveMod(TruncToInt(static_cast<float>(x) * s.kx), kAnimatedIndexCount); }
    int32_t row_key(int32_t y) const { return PositiveMod(TruncToInt(static_cast<float>(y) * s.ky), kAnimatedIndexCount); }
};

// Splits the pixels into a checkerboard. Callers that test it before the warp get a board fixed to
// the pixel grid; after the warp it would follow the distorted coordinates.
bool Odd(int32_t x, int32_t y) { return ((x + y) & 1) != 0; }

// The pattern for most of the functions below: x and y are by-value copies, so the warp moves only
// where the tables are read, not where the pixel is painted.
int32_t Type0(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    return p.out(p.C(x) + p.R(y));
}
int32_t Type1(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    return p.out(p.band_mirror(p.C(x) + p.R(y), x, y));
}
// The row key comes from the unwarped y, the column key from the warped x. Keys 12 and 10 give 6;
// with divisor 2 that is 3, and c = 640 at shift 6 adds 10, for 13. The sign matters before the
// mask: c = -64 adds 31 when signed but 1 when absolute.
int32_t XorType(PatternState& s, int32_t x, int32_t y, bool absolute) {
    Px p{s};
    s.row_key = p.row_key(y);
    p.warp(x, y);
    const int32_t c = p.C(x) + p.R(y);
    const int32_t a = ((absolute ? std::abs(c) : c) >> s.shift) & 31;
    const int32_t v = (p.xor_key(x) ^ s.row_key) / s.divisor + a;
    return PositiveMod(v, kAnimatedIndexCount);
}
int32_t Type2(PatternState& s, int32_t x, int32_t y) { return XorType(s, x, y, false); }
int32_t Type3(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    return p.out(std::abs(p.C(x) + p.R(y)));
}
// The inner abs makes the band number non-negative; the outer one is needed as well, because the
// mirrored bands return fresh signed sums.
int32_t Type4(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    return p.out(std::abs(p.band_mirror(std::abs(p.C(x) + p.R(y)), x, y)));
}
int32_t Type5(PatternState& s, int32_t x, int32_t y) { return XorType(s, x, y, true); }
int32_t Type6(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    return p.out(p.sum(x, y));
}
int32_t Type7(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    return p.out(std::abs(p.band_mirror(p.sum(x, y), x, y)));
}
// Uses three bands instead of the four of band_mirror: unchanged, rotated by half a turn, and read
// at doubled coordinates, which repeats the texture at half size inside that band.
int32_t Type8(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    int32_t v = p.sum(x, y);
    switch ((v / s.banding) % 3) {
        case 1: v = std::abs(p.C(p.X() - x) + p.R(p.Y() - y)); break;
        case 2: v = std::abs(p.C(PositiveMod(2 * x, p.X())) + p.R(PositiveMod(2 * y, p.Y()))); break;
        default: break;
    }
    return p.out(v);
}
// The choice among the four mirrorings uses the warped coordinates, so the fine diagonal pattern
// is distorted along with the texture, unlike the parity in Type10.
int32_t Type9(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    int32_t v = p.C(x) + p.R(y);
    switch ((x + y) & 3) {
        case 1: v = p.R(p.Y() - y) + p.C(p.X() - x); break;
        case 2: v = p.R(p.Y() - y) + p.C(x); break;
        case 3: v = p.C(p.X() - x) + p.R(y); break;
        default: break;
    }
    return p.out(v);
}
int32_t Type10(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    const bool odd = Odd(x, y);
    p.warp(x, y);
    const int32_t v = odd ? p.C(x) + p.R(y) : p.C(p.X() - x) + p.R(p.Y() - y);
    return p.out(std::abs(v));
}
// A bitwise AND of two magnitudes, not a sum: 1536 and 1280 share only bit 1024, which gives 16 at
// shift 6.
int32_t Type11(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    return p.out(std::abs(p.R(y) + p.C(x)) & std::abs(p.R(p.Y() - y) + p.C(p.X() - x)));
}
// The rotated point adds at most 15 steps. With shift 6, a = 1280 and b = 1152 give 20 + (18 & 15)
// = 22.
int32_t Type12(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    const int32_t a = std::abs(p.C(x) + p.R(y));
    const int32_t b = std::abs(p.C(p.X() - x) + p.R(p.Y() - y));
    return PositiveMod(((b >> s.shift) & 15) + (a >> s.shift), kAnimatedIndexCount);
}
// The extra bit of shift halves the sum, so this is the average of the point and its rotated twin:
// 1280 and 768 give 2048 >> 7 = 16 at shift 6.
int32_t Type13(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    const int32_t a = std::abs(p.C(x) + p.R(y));
    const int32_t b = std::abs(p.C(p.X() - x) + p.R(p.Y() - y));
    return PositiveMod((a + b) >> (s.shift + 1), kAnimatedIndexCount);
}
// The texture displaces itself: its own value chooses a jump in steps of 100 pixels along both
// axes. At shift 6 a sum of 5000 gives 5000 >> 12 = 1, so the pixel is read 100 to the right and
// 100 down, wrapped round.
int32_t Type14(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    const int32_t k = ((p.R(y) + p.C(x)) >> (s.shift + 6)) * 100;
    return p.out(std::abs(p.R(PositiveMod(y + k, p.Y())) + p.C(PositiveMod(x + k, p.X()))));
}
// Here e is read before the warp, while band_mirror gets the warped position. Band 0 therefore
// shows the undistorted texture and the other bands the distorted one.
int32_t Type15(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    const int32_t e = Odd(x, y) ? std::abs(p.C(x) + p.R(y)) : std::abs(p.C(p.X() - x) + p.R(p.Y() - y));
    p.warp(x, y);
    return p.out(std::abs(p.band_mirror(e, x, y)));
}
// Alternates between the first two wave pairs whatever s.waves is. That works with a single wave
// too, because Setup fills all 31 frequencies.
int32_t Type16(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    const int32_t i = Odd(x, y) ? 0 : 1;
    p.warp(x, y);
    const int32_t v = std::abs(p.wave_pair(x, y, i));
    return PositiveMod(v >> (s.shift + 1), kAnimatedIndexCount);
}
int32_t Type17(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    s.row_key = p.row_key(y);
    const bool odd = Odd(x, y);
    p.warp(x, y);
    const int32_t v = odd ? (p.C(x) + p.R(y)) >> s.shift : p.xor_key(x) ^ s.row_key;
    return PositiveMod(v, kAnimatedIndexCount);
}
// Writes the shared shift, which out then reads: 2048 becomes index 16 on odd pixels and 64 on
// even ones, before the modulo. Each call sets it first, so pixels don't depend on one another,
// and the next Setup draws a new shift.
int32_t Type18(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    const bool odd = Odd(x, y);
    p.warp(x, y);
    int32_t v;
    if (odd) {
        v = std::abs(p.C(x) + p.R(y));
        s.shift = 7;
    } else {
        v = std::abs(p.C(p.X() - x) + p.R(p.Y() - y));
        s.shift = 5;
    }
    return p.out(v);
}
// One reading counts in full and two others add 0 to 7 each as fine detail; odd and even pixels
// differ in which mirrored points they use.
int32_t Type19(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    const bool odd = Odd(x, y);
    p.warp(x, y);
    const int32_t X = p.X(), Y = p.Y(), sh = s.shift;
    int32_t v;
    if (odd) {
        v = (std::abs(p.R(y) + p.C(x)) >> sh) + ((std::abs(p.R(Y - y) + p.C(X - x)) >> sh) & 7) +
            ((std::abs(p.C(x) + p.R(Y - y)) >> sh) & 7);
    } else {
        v = (std::abs(p.R(Y - y) + p.C(X - x)) >> sh) + ((std::abs(p.C(X - x) + p.R(y)) >> sh) & 7) +
            ((std::abs(p.C(x) + p.R(y)) >> sh) & 7);
    }
    return PositiveMod(v, kAnimatedIndexCount);
}
int32_t Type20(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    p.warp(x, y);
    return PositiveMod(std::abs(p.wave_pair(x, y, 0)) >> (s.shift + 1), kAnimatedIndexCount);
}
int32_t Type21(PatternState& s, int32_t x, int32_t y) {
    Px p{s};
    return p.out(std::abs(p.C(x) + p.R(y)));
}

// The position in this array is the number the Type control selects, so reordering entries changes
// what existing settings show.
constexpr PixelFn kPixelFunctions[22] = {Type0,  Type1,  Type2,  Type3,  Type4,  Type5,  Type6,  Type7,
                                         Type8,  Type9,  Type10, Type11, Type12, Type13, Type14, Type15,
                                         Type16, Type17, Type18, Type19, Type20, Type21};

inline uint8_t Pixel(PatternState& s, int32_t x, int32_t y) {
    s.last = s.pixel(s, x, y);
    return static_cast<uint8_t>(s.last);
}

// ---- edges ----

class PatternEdges final : public RingEdgePainter {
public:
    // Keeps references to both arguments; DrawPattern builds it on the stack for a single RingFill
    // call.
    PatternEdges(PatternState& s, FrameSurface& surface) : s_(s), surface_(surface) {}

    void paint(const RingBounds& r) override {
        auto pixel = [this](int32_t x, int32_t y) { return Pixel(s_, x, y); };
        if (s_.folding > 0) {
            // The top line is the bottom one moved left by a pixel, the right column the left
            // one moved up by a pixel.
            const FoldPeriods periods = FoldPeriodsOf(r, s_.folding);
            // The edge images must be filled before PutFoldedEdges copies them to the surface.
            FillFoldLine(s_.edges, *s_.ctx, s_.diffuse, r, periods, pixel);
            PutFoldedEdges(surface_, s_.edges, r, periods, FoldCopies{1, 0, 0, 1});
        } else {
            PaintMirroredEdges(surface_, s_.edges, *s_.ctx, s_.diffuse, r, pixel);
        }
    }

private:
    PatternState& s_;
    FrameSurface& surface_;
};

// ---- initialize ----

int32_t Value(const Module* m, int slot) { return LimitedValue(m->controls[slot]); }

// Averages the waves for positions 0 to max_index, inclusive. Types 3 to 8 keep the sign of each
// sample, so waves can cancel; the others add magnitudes. Two samples of 900 and -300 average to
// 300 when signed and to 600 otherwise. Type, waves, the wave table and the frequencies must be
// settled first.
void BuildTable(PatternState& s, std::vector<int32_t>& out, int32_t max_index, int32_t offset, const float* freq) {
    const bool signed_sum = s.type >= 3 && s.type <= 8;
    for (int32_t i = 0; i <= max_index; ++i) {
        int32_t total = 0;
        for (int32_t w = 0; w < s.waves; ++w) {
            const int32_t e = s.table[TruncToInt(static_cast<float>(offset + i) / freq[w]) & 2047];
            total += signed_sum ? e : std::abs(e);
        }
        out[i] = total / s.waves;
    }
}

// Starts a new texture without touching the hold, so DrawPattern can call it right after starting
// the pause. The controls are settled first because everything below reads them.
void Setup(Module* m, PatternState& s) {
    EngineContext& ctx = ContextOf(*m);
    SettleControls(ctx, *m);
    s.ctx = &ctx;
    s.pause_ms = Value(m, kSlotDuration) * 1000;
    s.waves = std::clamp(Value(m, kPatternSlotWaves), 1, 30);
    s.diffuse = Value(m, kPatternSlotDiffuse);
    s.type = Value(m, kPatternSlotType);
    s.turbulence_type = Value(m, kPatternSlotTurbulenceType);
    s.density = Value(m, kPatternSlotDensity);
    s.wave_type = Value(m, kPatternSlotWaveType);
    s.folding = Value(m, kPatternSlotFolding) * 2;
    s.x_tiles = Value(m, kSlotXTiling);
    s.y_tiles = Value(m, kSlotYTiling);
    s.tile_type = Value(m, kSlotTileType);
    s.parametric = Value(m, kPatternSlotParametric);
    s.x_max = m->width - 1;
    s.y_max = m->height - 1;
    const float T0 = static_cast<float>(Value(m, kPatternSlotTurbulence)) * 0.01f;

    // A Type of 21, the control's default, asks for a random texture from 0 to 20. The wave count
    // is then redrawn too, between 1 and the chosen number.
    if (s.type > 20 || s.type < 0) {
        s.waves = ctx.rand() % s.waves + 1;
        s.type = ctx.rand() % 21;
    }
    s.pixel = kPixelFunctions[s.type];

    // The pointers are stored before the tables are filled, which works because BuildTable writes
    // in place. The counts leave out the spare last entry of each vector.
    WarpParams& w = s.warp;
    w.x_max = s.x_max;
    w.y_max = s.y_max;
    w.columns = s.columns.data();
    w.column_count = s.x_max + 1;
    w.rows = s.rows.data();
    w.row_count = s.y_max + 1;
    const int32_t col_offset = ctx.rand() % kAnimatedIndexCount;
    const int32_t row_offset = ctx.rand() % kAnimatedIndexCount;
    s.kx = UnitRandom(ctx.rand()) + 0.05f;
    s.ky = UnitRandom(ctx.rand()) + 0.05f;
    ChooseWarpShape(ctx, w);
    // Gives 1 to 12, so XorType never divides by zero.
    s.divisor = ctx.rand() % 12 + 1;

    const TurbulenceChoice turbulence = ChooseTurbulence(ctx, T0, s.turbulence_type);
    s.turbulent = turbulence.turbulent;
    s.turbulence_type = turbulence.type;
    w.turbulence = turbulence.divisor;

    const int32_t banding = Value(m, kPatternSlotBanding);
    // At least 2049 in either case, which keeps the divisions in band_mirror and Type8 valid. A
    // setting of 100 gives 2000 + 2048 = 4048; 0 draws a random width.
    s.banding = (banding == 0 ? ctx.rand() % 20000 + 1 : banding * 20) + 2048;
    s.shift = static_cast<uint8_t>(6 + ctx.rand() % 2);

    int32_t wave_type = s.wave_type;
    // Types 1 to 3 pick triangle, sine or random tables, and 4 to 6 the same tables with spikes
    // added; any other value draws one of the six.
    if (wave_type <= 0 || wave_type > 6) wave_type = ctx.rand() % 6 + 1;
    float base = 0.02f;
    switch (wave_type) {
        case 1: case 4: MakeTriangleTable(s.table, 31.998047f); break;
        case 2: case 5: CopySineTable(s.table); break;
        default: MakeRandomTable(ctx, s.table); base = 0.2f; break;
    }
    // The base raises the divisors below, so rough tables are stepped through more slowly: 0.02
    // for a plain sine, 0.4 for a random table with spikes.
    if (wave_type > 3) {
        AddSpikes(ctx, s.table);
        base += 0.2f;
    }

    Control& density = m->controls[kPatternSlotDensity];
    // Fills all 31 entries, not just s.waves of them. Density is read again after each
    // RandomizeControls, so a randomized density can differ from wave to wave. Before the random
    // part, density 50 and base 0.02 give 0.52 for columns and 0.42 for rows.
    for (int i = 0; i <= 30; ++i) {
        RandomizeControls(ctx, *m);
        s.freq_b[i] = UnitRandom(ctx.rand()) * 0.1f + static_cast<float>(LimitedValue(density)) * 0.01f + base;
        RandomizeControls(ctx, *m);
        s.freq_a[i] = UnitRandom(ctx.rand()) * 0.8f + static_cast<float>(LimitedValue(density)) * 0.01f * 0.8f + base;
    }
    BuildTable(s, s.rows, s.y_max, row_offset, s.freq_a);
    BuildTable(s, s.columns, s.x_max, col_offset, s.freq_b);

    s.ring = RingBounds{0, 0, s.x_max, s.y_max};
    if (m->surface != nullptr) m->surface->set_stretch_mode(StretchMode::ColorOnColor);
}

PatternState* StateOf(const Module* m) { return static_cast<PatternState*>(m->state); }
// The edge buffers are the last thing allocated, so their capacity shows whether the whole
// allocation succeeded.
bool Ready(const PatternState* s) { return s != nullptr && s->edges.capacity() > 0; }

// ---- entry operations ----

constexpr ControlDef kPatternControls[] = {
    {.slot = kPatternSlotWaves, .name = "Waves", .limit_lo = 2, .limit_hi = 30, .value = 2, .animatable = 0, .store_number = 0},
    {.slot = kPatternSlotTurbulence, .name = "Turbulence", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = 1},
    {.slot = kPatternSlotType, .name = "Type", .limit_lo = 0, .limit_hi = 21, .value = 21, .animatable = 0, .store_number = 2},
    {.slot = kPatternSlotParametric, .name = "Parametric", .limit_lo = 0, .limit_hi = 1, .value = 0, .animatable = 0, .store_number = 8},
    {.slot = kPatternSlotTurbulenceType, .name = "Turbulence Type", .limit_lo = 0, .limit_hi = 5, .value = 1, .animatable = 0, .store_number = 4},
    {.slot = kPatternSlotDensity, .name = "Pattern Density", .limit_lo = 0, .limit_hi = 100, .value = 50, .animatable = 0, .store_number = 5},
    {.slot = kPatternSlotWaveType, .name = "Wave Type", .limit_lo = 0, .limit_hi = 6, .value = 0, .animatable = 0, .store_number = 6},
    {.slot = kPatternSlotFolding, .name = "Folding", .limit_lo = 0, .limit_hi = 20, .value = 0, .animatable = 1, .store_number = 7},
    {.slot = kSlotDuration, .name = "Duration", .limit_lo = 0, .limit_hi = 1000, .value = 30, .animatable = 0, .store_number = 3},
    {.slot = kSlotStrength, .name = "Strength", .limit_lo = -10, .limit_hi = 10, .value = 1, .animatable = 0, .store_number = 9},
    {.slot = kSlotXTiling, .name = "X Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 10},
    {.slot = kSlotYTiling, .name = "Y Tiling", .limit_lo = 1, .limit_hi = 20, .value = 1, .animatable = 1, .store_number = 11},
    {.slot = kSlotTileType, .name = "Tile Type", .limit_lo = 0, .limit_hi = 5, .value = 0, .animatable = 0, .store_number = 12},
    {.slot = kPatternSlotDiffuse, .name = "Diffuse", .limit_lo = 0, .limit_hi = 64, .value = 0, .animatable = 1, .store_number = 14},
    {.slot = kPatternSlotBanding, .name = "Banding", .limit_lo = 0, .limit_hi = 1000, .value = 0, .animatable = 0, .store_number = 15},
    {.slot = kSlotDrawStart, .name = "Draw Start", .limit_lo = 0, .limit_hi = 100, .value = 0, .animatable = 0, .store_number = -1},
    {.slot = kSlotDrawStop, .name = "Draw Stop", .limit_lo = 0, .limit_hi = 100, .value = 100, .animatable = 0, .store_number = -1},
};

int32_t DefinePatternControls(Module* m) {
    DefineControls(*m, kPatternControls);
    return 0;
}

// An edge line may run along either side, so the buffers are sized for the longer one. The return
// value is 0 even on failure; the entry operations find out through Ready.
int32_t AllocatePattern(Module* m) {
    AllocateTextureState<PatternState>(*m, [m](PatternState& s) {
        s.columns.assign(static_cast<size_t>(m->width) + 1, 0);
        s.rows.assign(static_cast<size_t>(m->height) + 1, 0);
        return s.edges.allocate(std::max(m->width, m->height) + 1);
    });
    return 0;
}

// Ends a running hold first; otherwise the new texture would wait out the pause of the old one.
int32_t InitializePattern(Module* m) {
    PatternState* s = StateOf(m);
    if (!Ready(s)) return 0;
    s->hold.End();
    Setup(m, *s);
    return 0;
}

// Runs before each ring step, so these four settings can change in the middle of a picture. The
// other settings wait for the next Setup.
void ReevaluateLive(Module* m, PatternState& s) {
    EngineContext& ctx = ContextOf(*m);
    LiveInt(ctx, m->controls[kSlotXTiling], s.x_tiles);
    LiveInt(ctx, m->controls[kSlotYTiling], s.y_tiles);
    LiveInt(ctx, m->controls[kPatternSlotFolding], s.folding);
    LiveInt(ctx, m->controls[kPatternSlotDiffuse], s.diffuse);
}

int32_t DrawPattern(Module* m) {
    EngineContext& ctx = ContextOf(*m);
    if (!DrawGateOpen(ctx, *m)) return kNotDrawn;
    PatternState* s = StateOf(m);
    if (!Ready(s) || m->surface == nullptr) return 0;
    const Tick now = ctx.now();
    if (s->hold.Holds(now)) return kNotDrawn;
    ReevaluateLive(m, *s);
    RingFillSetup setup;
    setup.width = m->width;
    setup.height = m->height;
    // Setup and the live update store the tile counts unclamped, so the range is enforced here,
    // just before use.
    setup.x_tiles = std::clamp(s->x_tiles, 1, kMaxTiling);
    setup.y_tiles = std::clamp(s->y_tiles, 1, kMaxTiling);
    setup.tile_type = s->tile_type;
    PatternEdges edges(*s, *m->surface);
    if (RingFill(*m->surface, s->ring, setup, edges)) {
        // The pause length has to be used before Setup overwrites it with the value for the next
        // texture.
        s->hold.Start(now, s->pause_ms);
        Setup(m, *s);
    }
    return 0;
}

int32_t FreePattern(Module* m) {
    delete StateOf(m);
    // Clearing the pointer makes Ready answer false and a repeated free harmless.
    m->state = nullptr;
    return 0;
}

}  // namespace

// Returns false and leaves out untouched until the buffers exist. For Type18 the shift shown is
// the one its latest pixel left behind.
bool InspectPattern(const Module* m, PatternView& out) {
    const PatternState* s = StateOf(m);
    if (!Ready(s)) return false;
    out = PatternView{s->type,      s->waves,   s->banding, s->turbulence_type, s->turbulent,
                      s->parametric, s->folding, s->divisor, s->shift,          s->warp.turbulence};
    return true;
}

// Returns the index as a plain int, or -1 when there is no state or Setup has not chosen a
// function yet. It runs on the live state, so it can change row_key and shift.
int32_t PatternPixel(Module* m, int32_t x, int32_t y) {
    PatternState* s = StateOf(m);
    if (!Ready(s) || s->pixel == nullptr) return -1;
    return s->pixel(*s, x, y);
}

const ModuleOps kPatternOps = {DefinePatternControls, DrawPattern, AllocatePattern, InitializePattern, FreePattern, nullptr};

}  // namespace mandra
