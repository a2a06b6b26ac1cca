/* The test plug-ins: one source, built in several forms (see tests/plugins.cmake).
 *   TP_NO_ABOUT          no "DoAbout"
 *   TP_NO_INITIALIZE     neither "DoInitialize" nor "DoClose"
 *   TP_DRAW_FAULT=n      the draw faults: 1 null pointer, 2 division by zero, 3 never returns,
 *                        4 abort(), 5 never returns inside a drawing call loop
 *   TP_BIND_FAULT        "DoPreInitializeControls" dereferences a null pointer
 * The probes tp_* let a test see what the host's callbacks answered. */
#include <stdlib.h>

#include <mandra/plugin.h>

/* Answers the host's entry points with small, predictable actions and records the outcome in
   exported variables. RegisterCallbacks has to come first, because defining controls, settling
   them and drawing all go through the pointers it stores. DoPreInitializeControls then defines
   four controls, DoInitialize settles them, and DoDrawFrame fills the top left quarter of the
   surface unless a draw fault is built in. */
MANDRA_EXPORT int32_t tp_define9_result = -1;
MANDRA_EXPORT int32_t tp_define31_result = -1;
MANDRA_EXPORT int32_t tp_define32_result = -1;
MANDRA_EXPORT int32_t tp_draws = 0;
MANDRA_EXPORT uint32_t tp_colour5 = 0;
MANDRA_EXPORT int32_t tp_registers = 0;

static MandraIsRunning is_running;
static MandraDefinePlugInControl define_control;
static MandraSettleControls settle_controls;
static MandraSlotValue slot_value;
static MandraSurfaceOf surface_of;
static MandraWidthOf width_of;
static MandraHeightOf height_of;
static MandraIndexColour index_colour;

/* Each call replaces the stored pointers and raises tp_registers, so the count shows how often
   this copy was registered. */
MANDRA_EXPORT int32_t RegisterCallbacks(MandraIsRunning running, MandraDefinePlugInControl define,
                                        MandraSlotChangesPerFrame changes, MandraSlotEvaluateInt evaluate_int,
                                        MandraSlotEvaluate evaluate, MandraSettleControls settle,
                                        MandraSlotValue value, MandraSurfaceOf surface, MandraWidthOf width,
                                        MandraHeightOf height, MandraIndexColour colour) {
    (void)changes;
    (void)evaluate_int;
    (void)evaluate;
    is_running = running;
    define_control = define;
    settle_controls = settle;
    slot_value = value;
    surface_of = surface;
    width_of = width;
    height_of = height;
    index_colour = colour;
    ++tp_registers;
    return 0;
}

/* Returns 0 whatever the host answers, so the answers for slots 9, 31 and 32 can be seen only in
   their probes. */
MANDRA_EXPORT int32_t DoPreInitializeControls(MandraModule* m) {
#ifdef TP_BIND_FAULT
    /* The volatile target keeps the compiler from dropping a store whose result nobody reads. */
    volatile int* nowhere = NULL;
    *nowhere = 1;
#endif
    define_control(m, 0, "Size", 1, 100, 1, 100, 10, MANDRA_SOURCE_SET, 10, 1);
    tp_define9_result = define_control(m, 9, "Mine", 0, 5, 0, 5, 3, MANDRA_SOURCE_SET, 10, 1);
    tp_define31_result = define_control(m, 31, "Last", 0, 10, 0, 10, 2, MANDRA_SOURCE_SET, 10, 1);
    tp_define32_result = define_control(m, 32, "Beyond", 0, 10, 0, 10, 2, MANDRA_SOURCE_SET, 10, 1);
    return 0;
}

MANDRA_EXPORT int32_t DoPreInitialize(MandraModule* m) {
    (void)m;
    return 0;
}

#ifndef TP_NO_INITIALIZE
MANDRA_EXPORT int32_t DoInitialize(MandraModule* m) {
    settle_controls(m);
    return 0;
}

MANDRA_EXPORT int32_t DoClose(MandraModule* m) {
    (void)m;
    return 0;
}
#endif

#ifndef TP_NO_ABOUT
MANDRA_EXPORT int32_t DoAbout(MandraModule* m) {
    (void)m;
    return 0;
}
#endif

/* Volatile forces a read at run time, so the compiler cannot work out the division by zero
   beforehand. Fault 3 uses it as its loop counter too. */
static volatile int divisor = 0;

/* tp_draws goes up ahead of the fault branches, so it counts draws begun, not draws finished.
   Fault 5 also raises it once per ellipse. */
MANDRA_EXPORT int32_t DoDrawFrame(MandraModule* m) {
    MandraSurface* s = surface_of(m);
    ++tp_draws;
#if defined(TP_DRAW_FAULT) && TP_DRAW_FAULT == 1
    {
        volatile int* nowhere = NULL;
        *nowhere = tp_draws;
    }
#elif defined(TP_DRAW_FAULT) && TP_DRAW_FAULT == 2
    tp_draws = tp_draws / divisor;
#elif defined(TP_DRAW_FAULT) && TP_DRAW_FAULT == 3
    for (;;) {
        ++divisor; /* never looks at is_running */
        /* Wraps the count, 6 + 1 back to 0, so it cannot overflow however long the loop runs. */
        divisor = divisor % 7;
    }
#elif defined(TP_DRAW_FAULT) && TP_DRAW_FAULT == 4
    abort();
#elif defined(TP_DRAW_FAULT) && TP_DRAW_FAULT == 5
    for (;;) {
        /* The remainder keeps the index within 0 to 235: a first draw starts at 1, and 235 is
           followed by 0. */
        mandra_set_brush(s, index_colour((uint32_t)tp_draws++ % 236u));
        mandra_set_null_pen(s);
        mandra_ellipse(s, 0, 0, width_of(m), height_of(m));
    }
#endif
    tp_colour5 = index_colour(5);
    /* Without a pen the rectangle gets no outline, which leaves only the brush colour that
       tp_colour5 reports. On a 640 x 400 surface it spans 320 x 200. */
    mandra_set_null_pen(s);
    mandra_set_brush(s, tp_colour5);
    mandra_rectangle(s, 0, 0, width_of(m) / 2, height_of(m) / 2);
    (void)slot_value;
    (void)is_running;
    return 0;
}
