// A plug-in written in C++ whose draw lets an exception out (no exception may cross into the host).
#include <stdexcept>

#include <mandra/plugin.h>

static MandraDefinePlugInControl define_control;

extern "C" {

MANDRA_EXPORT int32_t RegisterCallbacks(MandraIsRunning, MandraDefinePlugInControl define, MandraSlotChangesPerFrame,
                                        MandraSlotEvaluateInt, MandraSlotEvaluate, MandraSettleControls,
                                        MandraSlotValue, MandraSurfaceOf, MandraWidthOf, MandraHeightOf,
                                        MandraIndexColour) {
    define_control = define;
    return 0;
}

MANDRA_EXPORT int32_t DoPreInitializeControls(MandraModule* m) {
    define_control(m, 0, "Size", 1, 100, 1, 100, 10, MANDRA_SOURCE_SET, 10, 1);
    return 0;
}
MANDRA_EXPORT int32_t DoPreInitialize(MandraModule*) { return 0; }
MANDRA_EXPORT int32_t DoInitialize(MandraModule*) { return 0; }
MANDRA_EXPORT int32_t DoClose(MandraModule*) { return 0; }
MANDRA_EXPORT int32_t DoDrawFrame(MandraModule*) { throw std::runtime_error("a plug-in's own trouble"); }

}  // extern "C"
