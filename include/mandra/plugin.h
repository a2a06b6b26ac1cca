/*
 * mandra/plugin.h -- the interface between the Mandra screen saver and a plug-in module.
 *
 * A plug-in is a shared library (*.so) in the user's plug-in folder. It exports the seven entry
 * points declared below under exactly these names, receives the host's eleven callbacks once per
 * binding, and draws through the mandra_* drawing functions of libmandra-plugin.so.1 (link with
 * -lmandra-plugin). Plain C99; no C++ is needed. The guide is docs/plugins.md.
 *
 *     cc -std=c99 -shared -fPIC -o myplugin.so myplugin.c -lmandra-plugin
 *
 * Every entry point takes the host's module reference and returns a 32-bit integer: 0 when it
 * did its work; DoDrawFrame returns MANDRA_NOT_DRAWN (42) when its gate is closed. Entry points
 * are called on one thread (the saver's render thread, or the thread that loads a display) and
 * never at the same time. The callbacks and drawing functions may only be called from inside
 * an entry point, on that thread.
 */
#ifndef MANDRA_PLUGIN_H
#define MANDRA_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface; mandra_plugin_api_version() gives the host's. */
#define MANDRA_PLUGIN_API_VERSION 1

#if defined(__GNUC__)
#define MANDRA_EXPORT __attribute__((visibility("default")))
#else
#define MANDRA_EXPORT
#endif

/* The host's module record. Opaque: reach its data through the callbacks. */
typedef struct MandraModule MandraModule;
/* The drawing context of the frame, from the SurfaceOf callback. */
typedef struct MandraSurface MandraSurface;
/* A colour reference: MANDRA_INDEX_COLOUR(n) for animated index n (0..235), 0 for black. */
typedef uint32_t MandraColour;

typedef struct MandraPoint {
    int32_t x, y;
} MandraPoint;

#define MANDRA_INDEX_COLOUR(n) ((MandraColour)(0x01000000u | ((uint32_t)(n) & 0xFFFFu)))
#define MANDRA_BLACK ((MandraColour)0x00000000u)

#define MANDRA_NOT_DRAWN 42
#define MANDRA_CONTROL_SLOTS 32
#define MANDRA_STRENGTH_SLOT 9 /* the host's "Strength"; not for the plug-in */
#define MANDRA_CONTROL_NAME_MAX 31

/* Control sources (the values stored in display files). */
enum {
    MANDRA_SOURCE_SET = 0,
    MANDRA_SOURCE_RANDOM = 1,
    MANDRA_SOURCE_OSCILLATE = 2,
    MANDRA_SOURCE_VOLUME = 3,
    MANDRA_SOURCE_LEFT_VOLUME = 4,
    MANDRA_SOURCE_RIGHT_VOLUME = 5,
    MANDRA_SOURCE_BAND_FIRST = 6, /* "150Hz"; band n is 6 + n, up to 21 "18KHz" */
    MANDRA_SOURCE_FAST_OSCILLATE = 22,
    MANDRA_SOURCE_SLOW_OSCILLATE = 23,
    MANDRA_SOURCE_EVEN_OSCILLATION = 24,
    MANDRA_SOURCE_ODD_OSCILLATION = 25,
    MANDRA_SOURCE_TOGGLE = 26,
    MANDRA_SOURCE_FAST_TOGGLE = 27,
    MANDRA_SOURCE_SLOW_TOGGLE = 28,
    MANDRA_SOURCE_EVEN_VOLUME = 29,
    MANDRA_SOURCE_ODD_VOLUME = 30,
    MANDRA_SOURCE_NOISE = 31
};

/* ---- The eleven callbacks, in the order RegisterCallbacks receives them ---------------------- */

/* 1. 1 while the display runs, 0 once it is told to stop: a draw that loops stops at 0. */
typedef int32_t (*MandraIsRunning)(void);
/* 2. Defines the control in slot (stored under the slot's number). 0 for slot 9 and slots outside
 *    0..31 (nothing defined), else 1. name: at most 31 characters (longer names are cut). */
typedef int32_t (*MandraDefinePlugInControl)(MandraModule* module, int32_t slot, const char* name,
                                             int32_t limit_lo, int32_t limit_hi, int32_t range_lo,
                                             int32_t range_hi, int32_t value, int32_t source,
                                             int32_t sense, int32_t animatable);
/* 3. Non-zero when the slot's value changes from frame to frame (re-evaluate it in the draw). */
typedef int32_t (*MandraSlotChangesPerFrame)(MandraModule* module, int32_t slot);
/* 4. The slot's value now, as an integer within its range; its phase advances. */
typedef int32_t (*MandraSlotEvaluateInt)(MandraModule* module, int32_t slot);
/* 5. The same as a real number (not clamped); its phase advances. */
typedef float (*MandraSlotEvaluate)(MandraModule* module, int32_t slot);
/* 6. Draws the "Random" values, then sets every animated control to its source's value now.
 *    Call it from DoInitialize. The result carries no meaning. */
typedef int32_t (*MandraSettleControls)(MandraModule* module);
/* 7. The slot's current value. */
typedef int32_t (*MandraSlotValue)(MandraModule* module, int32_t slot);
/* 8. The drawing context of the module's frame. */
typedef MandraSurface* (*MandraSurfaceOf)(MandraModule* module);
/* 9, 10. The module's size in pixels (the frame's size when the module was made). */
typedef int32_t (*MandraWidthOf)(MandraModule* module);
typedef int32_t (*MandraHeightOf)(MandraModule* module);
/* 11. The colour reference of animated index (low 16 bits used): 0x01000000 | index. */
typedef MandraColour (*MandraIndexColour)(uint32_t index);

/* ---- The seven exports a plug-in provides -------------------------------------------------- */

/* Required. Once per frame (or as often as "Strength" asks): draw, return 0 or MANDRA_NOT_DRAWN. */
MANDRA_EXPORT int32_t DoDrawFrame(MandraModule* module);
/* Required. Before every DoInitialize that follows a start or a DoClose: allocate the state. */
MANDRA_EXPORT int32_t DoPreInitialize(MandraModule* module);
/* Required. After DoPreInitialize and at every re-initialization: settle controls, reset figures. */
MANDRA_EXPORT int32_t DoInitialize(MandraModule* module);
/* Required. When the display stops and before every re-initialization: release the state. */
MANDRA_EXPORT int32_t DoClose(MandraModule* module);
/* Optional. Recorded with the module; the saver does not call it. */
MANDRA_EXPORT int32_t DoAbout(MandraModule* module);
/* Required. Once per binding, before DoPreInitializeControls. Keep the callbacks; result ignored. */
MANDRA_EXPORT int32_t RegisterCallbacks(MandraIsRunning is_running, MandraDefinePlugInControl define_control,
                                        MandraSlotChangesPerFrame slot_changes_per_frame,
                                        MandraSlotEvaluateInt slot_evaluate_int, MandraSlotEvaluate slot_evaluate,
                                        MandraSettleControls settle_controls, MandraSlotValue slot_value,
                                        MandraSurfaceOf surface_of, MandraWidthOf width_of, MandraHeightOf height_of,
                                        MandraIndexColour index_colour);
/* Required. Once per binding: define the controls with the define_control callback; result ignored. */
MANDRA_EXPORT int32_t DoPreInitializeControls(MandraModule* module);

/* ---- Per-module state ------------------------------------------------------------------------ */

/* The module's state field: DoPreInitialize stores its allocation here, DoClose frees it and
 * stores NULL. The host never reads it; it starts NULL (a module the saver copies starts with
 * NULL too and gets its own DoPreInitialize). */
void** mandra_module_state(MandraModule* module);

/* ---- Drawing (libmandra-plugin.so.1) --------------------------------------------------------- *
 * Pixels as the saver's own modules draw them: one-pixel lines without their last pixel, fills
 * that include left and top edges and exclude right and bottom, round pens wider than 1. Nothing
 * is ever written outside the frame or the clip, whatever the coordinates. Pens and brushes stay
 * selected until changed; selecting one allocates nothing. */

int32_t mandra_plugin_api_version(void);

/* Pens: solid with a width (0 and 1 are one pixel), or none (figures are not outlined). */
void mandra_set_pen(MandraSurface* s, MandraColour colour, int32_t width);
void mandra_set_null_pen(MandraSurface* s);
/* Brushes: solid, or none (figures are not filled). */
void mandra_set_brush(MandraSurface* s, MandraColour colour);
void mandra_set_null_brush(MandraSurface* s);

/* Raster-2 modes for pen drawing: copy the pen's colour, or complement the pixels (e -> 255 - e). */
enum { MANDRA_R2_COPYPEN = 13, MANDRA_R2_NOT = 6 };
void mandra_set_rop2(MandraSurface* s, int32_t mode);

void mandra_move_to(MandraSurface* s, int32_t x, int32_t y);
void mandra_line_to(MandraSurface* s, int32_t x, int32_t y);
void mandra_polyline(MandraSurface* s, const MandraPoint* points, int32_t count);
/* Alternate fill with the brush, outline with the pen. */
void mandra_polygon(MandraSurface* s, const MandraPoint* points, int32_t count);
void mandra_ellipse(MandraSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom);
void mandra_rectangle(MandraSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom);

/* A pixel, ignoring pen, brush and raster-2 mode but honouring the clip. */
void mandra_set_pixel(MandraSurface* s, int32_t x, int32_t y, MandraColour colour);
/* The pixel's colour reference: MANDRA_INDEX_COLOUR(n) on an animated pixel, 0 on black, and the
 * fixed colour 0x00BBGGRR of the other (system) entries; 0 outside the frame. */
MandraColour mandra_get_pixel(MandraSurface* s, int32_t x, int32_t y);
/* The animated index (0..235) whose current colour is nearest to the pixel's; lowest on a tie. */
int32_t mandra_nearest_index(MandraSurface* s, int32_t x, int32_t y);

/* Pattern fills of a rectangle: black, or the complement of every pixel. */
enum { MANDRA_PAT_BLACKNESS = 0, MANDRA_PAT_INVERT = 1 };
void mandra_pat_blt(MandraSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t mode);

/* Copies of an area of the frame to another place (overlap is handled); stretch_blt scales by
 * deleting or repeating rows and columns, negative extents mirror. */
void mandra_bit_blt(MandraSurface* s, int32_t dx, int32_t dy, int32_t width, int32_t height, int32_t sx, int32_t sy);
void mandra_stretch_blt(MandraSurface* s, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx, int32_t sy,
                        int32_t sw, int32_t sh);

/* Clipping: the clip becomes its intersection with the rectangle; reset gives the whole frame. */
void mandra_clip_rect(MandraSurface* s, int32_t left, int32_t top, int32_t right, int32_t bottom);
void mandra_reset_clip(MandraSurface* s);

/* Index images: one byte per pixel holding an animated index (0..235; larger values show 235),
 * rows padded to a multiple of 4 bytes, bottom row first. put draws it unscaled at (dx, dy);
 * stretch scales the part (sx, sy, sw, sh), in top-down picture coordinates, to the rectangle. */
void mandra_put_index_image(MandraSurface* s, int32_t dx, int32_t dy, const uint8_t* bits, int32_t width,
                            int32_t height);
void mandra_stretch_index_image(MandraSurface* s, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                                const uint8_t* bits, int32_t width, int32_t height, int32_t sx, int32_t sy,
                                int32_t sw, int32_t sh);

#ifdef __cplusplus
}
#endif

#endif /* MANDRA_PLUGIN_H */
