/*
 * Kaleido: a plug-in module that follows the music. A star whose radius follows a sound source
 * ("Radius", the overall volume by default) turns at the pace of "Spin"; it is drawn into one
 * tile and copied, mirrored, over an "X Tiling" by "Y Tiling" grid. Its own gate ("Draw Start",
 * "Draw Stop" in slots 30 and 31) lets it draw only in part of every 100 frames.
 *
 *     cc -std=c99 -O2 -shared -fPIC -o kaleido.so kaleido.c -lmandra-plugin -lm
 */
#include <math.h>
#include <stdlib.h>

#include <mandra/plugin.h>

enum {
    SLOT_RADIUS = 0,
    SLOT_SPIN = 1,
    SLOT_X_TILING = 2,
    SLOT_Y_TILING = 3,
    SLOT_POINTS = 4,
    SLOT_OUTLINE = 5,
    SLOT_DRAW_START = 30,
    SLOT_DRAW_STOP = 31
};
enum { MAX_POINTS = 24, GATE_PERIOD = 100 };

static MandraIsRunning is_running;
static MandraDefinePlugInControl define_control;
static MandraSlotChangesPerFrame changes_per_frame;
static MandraSlotEvaluateInt evaluate_int;
static MandraSettleControls settle_controls;
static MandraSlotValue slot_value;
static MandraSurfaceOf surface_of;
static MandraWidthOf width_of;
static MandraHeightOf height_of;
static MandraIndexColour index_colour;

typedef struct Kaleido {
    int32_t gate;   /* 0..99, one step per draw */
    float angle;    /* radians */
    uint32_t colour;
} Kaleido;

MANDRA_EXPORT int32_t RegisterCallbacks(MandraIsRunning running, MandraDefinePlugInControl define,
                                        MandraSlotChangesPerFrame changes, MandraSlotEvaluateInt eval_int,
                                        MandraSlotEvaluate evaluate, MandraSettleControls settle,
                                        MandraSlotValue value, MandraSurfaceOf surface, MandraWidthOf width,
                                        MandraHeightOf height, MandraIndexColour colour) {
    (void)evaluate;
    is_running = running;
    define_control = define;
    changes_per_frame = changes;
    evaluate_int = eval_int;
    settle_controls = settle;
    slot_value = value;
    surface_of = surface;
    width_of = width;
    height_of = height;
    index_colour = colour;
    return 0;
}

MANDRA_EXPORT int32_t DoPreInitializeControls(MandraModule* m) {
    define_control(m, SLOT_RADIUS, "Radius", 5, 100, 20, 100, 60, MANDRA_SOURCE_VOLUME, 6, 1);
    define_control(m, SLOT_SPIN, "Spin", -50, 50, -20, 20, 5, MANDRA_SOURCE_SLOW_OSCILLATE, 10, 1);
    define_control(m, SLOT_X_TILING, "X Tiling", 1, 8, 1, 8, 2, MANDRA_SOURCE_SET, 10, 0);
    define_control(m, SLOT_Y_TILING, "Y Tiling", 1, 8, 1, 8, 2, MANDRA_SOURCE_SET, 10, 0);
    define_control(m, SLOT_POINTS, "Points", 3, MAX_POINTS / 2, 3, MAX_POINTS / 2, 5, MANDRA_SOURCE_SET, 10, 0);
    define_control(m, SLOT_OUTLINE, "Outline", 0, 1, 0, 1, 1, MANDRA_SOURCE_SET, 10, 0);
    define_control(m, SLOT_DRAW_START, "Draw Start", 0, 100, 0, 100, 0, MANDRA_SOURCE_SET, 10, 1);
    define_control(m, SLOT_DRAW_STOP, "Draw Stop", 0, 100, 0, 100, 100, MANDRA_SOURCE_SET, 10, 1);
    return 0;
}

MANDRA_EXPORT int32_t DoPreInitialize(MandraModule* m) {
    void** state = mandra_module_state(m);
    free(*state);
    *state = calloc(1, sizeof(Kaleido));
    return 0;
}

MANDRA_EXPORT int32_t DoInitialize(MandraModule* m) {
    Kaleido* k = (Kaleido*)*mandra_module_state(m);
    settle_controls(m);
    if (k != NULL) {
        k->gate = 0;
        k->angle = 0.0f;
        k->colour = 0;
    }
    return 0;
}

/* A live control's value: re-evaluated when its source moves from frame to frame. */
static int32_t live(MandraModule* m, int32_t slot) {
    return changes_per_frame(m, slot) ? evaluate_int(m, slot) : slot_value(m, slot);
}

static int gate_open(MandraModule* m, Kaleido* k) {
    const int32_t start = live(m, SLOT_DRAW_START), stop = live(m, SLOT_DRAW_STOP);
    const int32_t at = k->gate;
    k->gate = (k->gate + 1) % GATE_PERIOD;
    if (start <= stop) return (at >= start && at < stop) || stop >= GATE_PERIOD;
    return at >= start || at < stop; /* a reversed gate is open around the wrap */
}

static void draw_star(MandraSurface* s, Kaleido* k, int32_t cx, int32_t cy, int32_t outer, int32_t points,
                      int outline) {
    MandraPoint p[MAX_POINTS + 1];
    int32_t i;
    for (i = 0; i < 2 * points; ++i) {
        const float r = (i % 2 == 0) ? (float)outer : (float)outer * 0.45f;
        const float a = k->angle + (float)i * 3.14159265f / (float)points;
        p[i].x = cx + (int32_t)(r * cosf(a));
        p[i].y = cy + (int32_t)(r * sinf(a));
    }
    mandra_set_brush(s, index_colour(k->colour));
    if (outline) {
        mandra_set_pen(s, index_colour((k->colour + 118u) % 236u), 3);
    } else {
        mandra_set_null_pen(s);
    }
    mandra_polygon(s, p, 2 * points);
    if (outline) {
        /* A thin inverted ring: the raster-2 "not" mode shows on whatever lies below. */
        mandra_set_rop2(s, MANDRA_R2_NOT);
        mandra_set_null_brush(s);
        mandra_set_pen(s, MANDRA_BLACK, 1);
        mandra_ellipse(s, cx - outer, cy - outer, cx + outer, cy + outer);
        mandra_set_rop2(s, MANDRA_R2_COPYPEN);
    }
}

MANDRA_EXPORT int32_t DoDrawFrame(MandraModule* m) {
    Kaleido* k = (Kaleido*)*mandra_module_state(m);
    MandraSurface* s = surface_of(m);
    int32_t xt, yt, tw, th, x, y, radius, points;
    if (k == NULL || s == NULL) return 0;
    if (!gate_open(m, k)) return MANDRA_NOT_DRAWN;

    xt = slot_value(m, SLOT_X_TILING);
    yt = slot_value(m, SLOT_Y_TILING);
    if (xt < 1) xt = 1;
    if (yt < 1) yt = 1;
    tw = width_of(m) / xt;
    th = height_of(m) / yt;
    if (tw < 2 || th < 2) return 0;
    radius = live(m, SLOT_RADIUS) * (tw < th ? tw : th) / 200;
    points = slot_value(m, SLOT_POINTS);
    if (points < 3) points = 3;
    if (points > MAX_POINTS / 2) points = MAX_POINTS / 2;
    k->angle += (float)live(m, SLOT_SPIN) * 0.01f;
    k->colour = (k->colour + 1) % 236u;

    /* The first tile, then mirrored copies of it: odd columns flipped left to right, odd rows
     * upside down. */
    mandra_clip_rect(s, 0, 0, tw, th);
    draw_star(s, k, tw / 2, th / 2, radius, points, slot_value(m, SLOT_OUTLINE) != 0);
    mandra_reset_clip(s);
    for (y = 0; y < yt && is_running(); ++y) {
        for (x = 0; x < xt; ++x) {
            const int32_t dx = x * tw, dy = y * th;
            if (x == 0 && y == 0) continue;
            mandra_stretch_blt(s, (x % 2) ? dx + tw - 1 : dx, (y % 2) ? dy + th - 1 : dy, (x % 2) ? -tw : tw,
                               (y % 2) ? -th : th, 0, 0, tw, th);
        }
    }
    return 0;
}

MANDRA_EXPORT int32_t DoClose(MandraModule* m) {
    void** state = mandra_module_state(m);
    free(*state);
    *state = NULL;
    return 0;
}
