// Controls: integers that move inside a user-set range, driven by a source.
#pragma once
#include <array>
#include <cstdint>

namespace mandra {

struct EngineContext;
struct Module;

enum ControlSource : int32_t {
    kSourceSet = 0,
    kSourceRandom = 1,
    kSourceOscillate = 2,
    kSourceVolume = 3,
    kSourceLeftVolume = 4,
    kSourceRightVolume = 5,
    kSourceBand0 = 6,  // "150Hz" .. band 15 = 21 "18KHz"
    kSourceBand15 = 21,
    kSourceFastOscillate = 22,
    kSourceSlowOscillate = 23,
    kSourceEvenOscillation = 24,
    kSourceOddOscillation = 25,
    kSourceToggle = 26,
    kSourceFastToggle = 27,
    kSourceSlowToggle = 28,
    kSourceEvenVolume = 29,
    kSourceOddVolume = 30,
    kSourceNoise = 31,
};
constexpr int kSourceCount = 32;

struct SourceInfo {
    int32_t value;
    const char* name;
    bool animatable_only;  // offered only for animatable controls
};
// The 32 sources in the order the configuration dialog lists them.
extern const std::array<SourceInfo, kSourceCount> kSourcesInDialogOrder;
const char* SourceName(int32_t source);  // nullptr for an unknown value
bool IsSoundSource(int32_t source);      // 3..21, 29, 30
bool IsWaveSource(int32_t source);       // 2, 22..28

constexpr int kControlNameBytes = 32;
constexpr int kControlSlots = 32;

struct Control {
    int32_t defined;
    char name[kControlNameBytes];
    int32_t store_number;  // -1: not stored by number
    int32_t source;
    int32_t default_source;
    int32_t value;
    int32_t default_value;
    int32_t range_lo;
    int32_t range_hi;
    int32_t default_range_lo;
    int32_t default_range_hi;
    int32_t limit_lo;
    int32_t limit_hi;
    int32_t sense;
    int32_t default_sense;
    float phase;
    int32_t animatable;
};

// Fills a control with its definition; phase starts at 0.5.
void DefineControl(Control& c, int32_t store_number, const char* name, int32_t limit_lo, int32_t limit_hi,
                   int32_t range_lo, int32_t range_hi, int32_t value, int32_t source, int32_t sense,
                   int32_t animatable);
// The same on a module's slot; slots outside 0..31 are ignored.
void DefineControl(Module& m, int slot, int32_t store_number, const char* name, int32_t limit_lo,
                   int32_t limit_hi, int32_t range_lo, int32_t range_hi, int32_t value, int32_t source,
                   int32_t sense, int32_t animatable);

// The value of a source at this instant; moves the phase of wave and sound sources.
float Evaluate(EngineContext& ctx, int32_t source, float& phase, float sense, float lo, float hi);
// Evaluate with the range in ascending order, truncated and clamped into it.
int32_t EvaluateInt(EngineContext& ctx, int32_t source, float& phase, float sense, int32_t range_lo,
                    int32_t range_hi);
// Convenience for a control: EvaluateInt over its own source, phase, sense and range.
int32_t EvaluateControl(EngineContext& ctx, Control& c);

bool ChangesPerFrame(const EngineContext& ctx, int32_t source);
bool PaletteChangesPerFrame(const EngineContext& ctx, int32_t source);

void RandomizeControls(EngineContext& ctx, Control* controls, int count);
void SettleControls(EngineContext& ctx, Control* controls, int count);
void ClampControls(Control* controls, int count);
void RandomizeControls(EngineContext& ctx, Module& m);
void SettleControls(EngineContext& ctx, Module& m);
void ClampControls(Module& m);
double RandomReal(EngineContext& ctx, const Control& c);

// Replaces sound sources that cannot be served in this run (sound not arriving or disabled for
// that side); in the dialog nothing is replaced. Sets the block's "uses sound" flags.
// palette_side selects which enable flag and which "uses sound" flags apply.
void ApplySoundFallback(EngineContext& ctx, Control& c, bool palette_side, bool in_dialog);

}  // namespace mandra
