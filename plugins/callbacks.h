// The eleven host callbacks handed to a plug-in by "RegisterCallbacks", in table order.
#pragma once
#include "mandra/plugin.h"

namespace mandra {

using RegisterCallbacksExport = int32_t (*)(MandraIsRunning, MandraDefinePlugInControl, MandraSlotChangesPerFrame,
                                            MandraSlotEvaluateInt, MandraSlotEvaluate, MandraSettleControls,
                                            MandraSlotValue, MandraSurfaceOf, MandraWidthOf, MandraHeightOf,
                                            MandraIndexColour);

extern "C" {
int32_t PlugInIsRunning(void);
// Returns 1 when the control was defined, 0 for a null module, a slot out of range or the host's
// own slot.
int32_t PlugInDefineControl(MandraModule* module, int32_t slot, const char* name, int32_t limit_lo, int32_t limit_hi,
                            int32_t range_lo, int32_t range_hi, int32_t value, int32_t source, int32_t sense,
                            int32_t animatable);
int32_t PlugInSlotChangesPerFrame(MandraModule* module, int32_t slot);
// Returns 0 when the module is null or has no context or the slot is out of range; a real result
// can be 0 too.
int32_t PlugInSlotEvaluateInt(MandraModule* module, int32_t slot);
float PlugInSlotEvaluate(MandraModule* module, int32_t slot);
int32_t PlugInSettleControls(MandraModule* module);
// The stored value as it stands, with no evaluation of the slot's source.
int32_t PlugInSlotValue(MandraModule* module, int32_t slot);
MandraSurface* PlugInSurfaceOf(MandraModule* module);
int32_t PlugInWidthOf(MandraModule* module);
int32_t PlugInHeightOf(MandraModule* module);
// The result is a tagged index, not an RGB value.
MandraColour PlugInIndexColour(uint32_t index);
}

}  // namespace mandra
