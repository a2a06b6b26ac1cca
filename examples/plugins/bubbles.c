/*
 * Bubbles: the simplest useful plug-in module. Every frame it drops a few filled circles at
 * random places, each in the next animated colour, so the palette's motion runs through them.
 *
 *     cc -std=c99 -O2 -shared -fPIC -o bubbles.so bubbles.c -lmandra-plugin
 */
#include <stdlib.h>

#include <mandra/plugin.h>

enum { SLOT_COUNT = 0, SLOT_SIZE = 1 };

/* The host's callbacks, kept by RegisterCallbacks. One set per process is enough: every module
 * of this plug-in is bound by the same host. */
static MandraDefinePlugInControl define_control;
static MandraSettleControls settle_controls;
static MandraSlotValue slot_value;
static MandraSurfaceOf surface_of;
static MandraWidthOf width_of;
static MandraHeightOf height_of;
static MandraIndexColour index_colour;

/* Per-module state, in the module's state field (mandra_module_state). */
typedef struct Bubbles {
    uint32_t seed;
    uint32_t colour;
} Bubbles;

static uint32_t next_random(Bubbles* b) {
    b->seed = b->seed * 1103515245u + 12345u;
    return (b->seed >> 16) & 0x7FFFu;
}

MANDRA_EXPORT int32_t RegisterCallbacks(MandraIsRunning is_running, MandraDefinePlugInControl define,
                                        MandraSlotChangesPerFrame changes, MandraSlotEvaluateInt evaluate_int,
                                        MandraSlotEvaluate evaluate, MandraSettleControls settle,
                                        MandraSlotValue value, MandraSurfaceOf surface, MandraWidthOf width,
                                        MandraHeightOf height, MandraIndexColour colour) {
    (void)is_running;
    (void)changes;
    (void)evaluate_int;
    (void)evaluate;
    define_control = define;
    settle_controls = settle;
    slot_value = value;
    surface_of = surface;
    width_of = width;
    height_of = height;
    index_colour = colour;
    return 0;
}

MANDRA_EXPORT int32_t DoPreInitializeControls(MandraModule* m) {
    /* slot, name, limits, range, value, source, sense, animatable */
    define_control(m, SLOT_COUNT, "Count", 1, 200, 1, 200, 24, MANDRA_SOURCE_SET, 10, 0);
    define_control(m, SLOT_SIZE, "Size", 2, 400, 2, 400, 60, MANDRA_SOURCE_SET, 10, 0);
    return 0;
}

MANDRA_EXPORT int32_t DoPreInitialize(MandraModule* m) {
    void** state = mandra_module_state(m);
    free(*state);
    *state = calloc(1, sizeof(Bubbles));
    return 0;
}

MANDRA_EXPORT int32_t DoInitialize(MandraModule* m) {
    Bubbles* b = (Bubbles*)*mandra_module_state(m);
    settle_controls(m);
    if (b != NULL) {
        b->seed = 20261218u;
        b->colour = 0;
    }
    return 0;
}

MANDRA_EXPORT int32_t DoDrawFrame(MandraModule* m) {
    Bubbles* b = (Bubbles*)*mandra_module_state(m);
    MandraSurface* s = surface_of(m);
    const int32_t w = width_of(m), h = height_of(m);
    const int32_t count = slot_value(m, SLOT_COUNT), size = slot_value(m, SLOT_SIZE);
    int32_t i;
    if (b == NULL || s == NULL || w <= 0 || h <= 0) return 0;
    mandra_set_null_pen(s);
    for (i = 0; i < count; ++i) {
        const int32_t r = 1 + (int32_t)(next_random(b) % (uint32_t)size) / 2;
        const int32_t x = (int32_t)(next_random(b) % (uint32_t)w), y = (int32_t)(next_random(b) % (uint32_t)h);
        mandra_set_brush(s, index_colour(b->colour));
        b->colour = (b->colour + 1) % 236u;
        mandra_ellipse(s, x - r, y - r, x + r, y + r);
    }
    return 0;
}

MANDRA_EXPORT int32_t DoClose(MandraModule* m) {
    void** state = mandra_module_state(m);
    free(*state);
    *state = NULL;
    return 0;
}

MANDRA_EXPORT int32_t DoAbout(MandraModule* m) {
    (void)m;
    return 0;
}
