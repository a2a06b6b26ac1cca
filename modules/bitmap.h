// The Bitmap module: pictures drawn as colour indices, so that the palette recolours them. A
// picture comes from an image file chosen by the module's "Path" (a name, a mask, or the first
// frame of a numbered animation) or is a half-size grey copy of the frame; a new one replaces it
// every "Duration" seconds.
//
// Each picture is loaded and converted by a loader thread of its own (LoadAndConvertDIB), a nice
// step below the render thread. The loader touches the frame only under the module's frame lock,
// which the render thread holds at all times except inside this module's draw; so the loader's
// screen copy and its final drawing happen while the render thread waits in the draw. Every wait
// and every long step of the loader checks "running", so free ends it within 2000 ms.
//
// On a clock that moves only when told (mandra render, tests) the loader runs in lock step: it
// works only while the draw hands it its turn and waits for it to settle (waiting for its go,
// for time to pass, or ended). Its waits follow that clock, so a render repeats exactly.
#pragma once
#include <cstdint>
#include <string>

#include "core/module.h"

namespace mandra {

extern const ModuleOps kBitmapOps;

// Control slots.
constexpr int kBitmapSlotDisplayType = 3;
constexpr int kBitmapSlotForceGradient = 4;
constexpr int kBitmapSlotSmoothing = 5;
constexpr int kBitmapSlotRandomOrder = 6;
constexpr int kBitmapSlotFileOrScreen = 7;

// free waits this long for a loader to end.
constexpr uint32_t kLoaderStopWaitMs = 2000;
// The draw's pause between granting the loader its go and looking whether it has ended.
constexpr uint32_t kLoaderGoWaitMs = 10;
// What an empty "Path" becomes: the pictures folder followed by this.
constexpr char kDefaultPictureMask[] = "/*.BMP";
constexpr char kLoaderFaultName[] = "LoadAndConvertDIB";

// Loaders that free had to leave to finish on their own since the process started.
int32_t BitmapLoadersLeftRunning();

// The mask an empty "Path" becomes.
std::string DefaultPictureMask();

}  // namespace mandra
