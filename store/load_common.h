// Pieces shared by the display loaders of the saver key and of display files.
#pragma once
#include <cstdint>

#include "store/display_files.h"

namespace mandra {

// A play list longer than this is cut here: no stored count may make the loader allocate
// without bound.
constexpr int32_t kMaxPlayListEntries = 10000;

// Sets the palette pause, yields once and records name as the current display name.
void BeginDisplayLoad(DisplayIo& io, const char* name);
void EndDisplayLoad(DisplayIo& io);
// The sound-source fallback over every module of an active type and over the palette.
void ApplyDisplaySoundFallback(DisplayIo& io);
// Resets the palette controls to their defaults, keeping the channel effects.
void ResetPaletteKeepingEffects(PaletteSettings& palette);
// The reset of a display load: the loaded display's palette controls, and when that display is
// the one the run's palette object plays, every channel's generator state too (next ramp due at
// once, no custom colours, fade or events left over from the display before).
void ResetLoadedPalette(DisplayIo& io);
// A module's text field from a stored value, cut to fit and zero-filled.
void SetModuleText(char (&field)[kPathBytes], const char* text, size_t length);
// Binds the plug-in of a PlugIn module (the io's binder, else the plug-in loader's hook); 0 when
// there is no binder or it fails.
int32_t BindPlugin(DisplayIo& io, Module& m);

}  // namespace mandra
