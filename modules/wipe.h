// The Wipe module: every Duration seconds, wipes the frame to black with a sweep, a diagonal band
// or a block dissolve, tiled, one paced step at a time inside a single draw call, then clears it.
// Freeing a Wipe while the engine runs performs one last wipe.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/tiling.h"
#include "modules/family.h"

namespace mandra {

extern const ModuleOps kWipeOps;

// Control slots.
constexpr int kWipeSlotType = 0;
constexpr int kWipeSlotXStep = 1;
constexpr int kWipeSlotYStep = 2;
constexpr int kWipeSlotSpeed = 3;

enum WipeType : int32_t { kWipeSweepRight = 0, kWipeSweepLeft = 1, kWipeDiagonal = 2, kWipeBlocks = 3 };

// The block dissolve's smallest block, and its largest grid.
constexpr int32_t kWipeMinBlock = 15;
constexpr int32_t kWipeMaxBlockColumns = 159;
constexpr int32_t kWipeMaxBlockRows = 139;
// The wipe reaches this far past the frame's right and bottom edges, so its last steps cover them.
constexpr int32_t kWipeOverreach = 6;

// The pause before the next step for a Speed and the pacing counter's value: 10 ms on the first
// Speed steps of every 32 below Speed 32, Speed * 10 - 300 ms on every step from 32 up, none at 0.
uint32_t WipePauseMs(int32_t speed, uint32_t counter);
// One step of a running Wipe m: sleeps through its context's clock as the pace asks and counts the
// step; false once the engine has stopped running (the wipe then stops at once) or m has no state.
bool PaceWipe(Module* m);
// Fills a quadrilateral of the whole-frame wipe in black (the stock black pen and brush selected)
// in every tile the grid draws: scaled down to the tile and mirrored where the tile is.
void PaintWipeQuad(FrameSurface& s, const TileGrid& grid, const Point (&corners)[4]);
// One whole wipe with the state's settings, then the frame cleared to black.
void RunWipe(Module& m);

// A read-only view of a running Wipe, for tests and tools.
struct WipeView {
    int32_t type;
    int32_t xs, ys;
    int32_t speed;
    int32_t x_tiling, y_tiling, tile_type;
    Tick next_time;
    uint32_t pace_counter;  // starts at 0 when allocated, never reset
};
bool InspectWipe(const Module* m, WipeView& out);

}  // namespace mandra
