/*
 * Turns the opaque module handle and slot number a plug-in passes into the engine's own Module and
 * Control, and forwards the call to the engine's control functions. Arguments are tested before
 * the module is read, and a call that fails the tests gets 0 or null back. The calls that evaluate
 * a slot go through SlotOf, which also demands an engine context; defining a control or reading a
 * stored value needs only the module.
 */
#include "plugins/callbacks.h"

#include "core/context.h"
#include "core/control.h"
#include "core/module.h"

namespace mandra {

namespace {

constexpr int32_t kHostSlot = MANDRA_STRENGTH_SLOT;  // "Strength"

// A null handle stays null through the cast, so the callers can test the result.
Module* ModuleOf(MandraModule* m) { return reinterpret_cast<Module*>(m); }

// The slot's control when the module and slot exist and the module has an engine; a plug-in's
// bad slot number reads nothing.
Control* SlotOf(MandraModule* module, int32_t slot) {
    Module* m = ModuleOf(module);
    if (m == nullptr || m->context == nullptr || slot < 0 || slot >= kControlSlots) return nullptr;
    return &m->controls[slot];
}

}  // namespace

extern "C" {

int32_t PlugInIsRunning(void) {
    const EngineContext* ctx = CurrentContext();
    // With no current context the answer is 1, so a plug-in loop that polls this carries on.
    return ctx == nullptr || ctx->is_running() ? 1 : 0;
}

int32_t PlugInDefineControl(MandraModule* module, int32_t slot, const char* name, int32_t limit_lo, int32_t limit_hi,
                            int32_t range_lo, int32_t range_hi, int32_t value, int32_t source, int32_t sense,
                            int32_t animatable) {
    Module* m = ModuleOf(module);
    // The host's own slot is refused along with the out-of-range ones, so a plug-in cannot
    // redefine it.
    if (m == nullptr || slot == kHostSlot || slot < 0 || slot >= kControlSlots) return 0;
    DefineControl(*m, slot, slot, name != nullptr ? name : "", limit_lo, limit_hi, range_lo, range_hi, value, source,
                  sense, animatable);
    return 1;
}

int32_t PlugInSlotChangesPerFrame(MandraModule* module, int32_t slot) {
    Control* c = SlotOf(module, slot);
    // A non-null control proves that the module and its context exist, which is why both are
    // dereferenced here without a further test.
    return c != nullptr && ChangesPerFrame(*ModuleOf(module)->context, c->source) ? 1 : 0;
}

int32_t PlugInSlotEvaluateInt(MandraModule* module, int32_t slot) {
    Control* c = SlotOf(module, slot);
    if (c == nullptr) return 0;
    return EvaluateInt(*ModuleOf(module)->context, c->source, c->phase, static_cast<float>(c->sense), c->range_lo,
                       c->range_hi);
}

float PlugInSlotEvaluate(MandraModule* module, int32_t slot) {
    Control* c = SlotOf(module, slot);
    if (c == nullptr) return 0.0f;
    return Evaluate(*ModuleOf(module)->context, c->source, c->phase, static_cast<float>(c->sense),
                    static_cast<float>(c->range_lo), static_cast<float>(c->range_hi));
}

int32_t PlugInSettleControls(MandraModule* module) {
    Module* m = ModuleOf(module);
    if (m == nullptr || m->context == nullptr) return 0;
    SettleControls(*m->context, *m);
    return 0;
}

int32_t PlugInSlotValue(MandraModule* module, int32_t slot) {
    Module* m = ModuleOf(module);
    // No context is asked for, since the value is read straight from the module.
    if (m == nullptr || slot < 0 || slot >= kControlSlots) return 0;
    return m->controls[slot].value;
}

MandraSurface* PlugInSurfaceOf(MandraModule* module) {
    Module* m = ModuleOf(module);
    return m != nullptr ? reinterpret_cast<MandraSurface*>(m->surface) : nullptr;
}

int32_t PlugInWidthOf(MandraModule* module) {
    Module* m = ModuleOf(module);
    return m != nullptr ? m->width : 0;
}

int32_t PlugInHeightOf(MandraModule* module) {
    Module* m = ModuleOf(module);
    return m != nullptr ? m->height : 0;
}

// Only the low 16 bits of the index survive beside the tag in the top byte: 0x12345 becomes
// 0x01002345.
MandraColour PlugInIndexColour(uint32_t index) { return 0x01000000u | (index & 0xFFFFu); }

}  // extern "C"

}  // namespace mandra
