// Editing the 236-colour custom palette, and palette files.
//
// The editor works on a display's custom palette in place. Every operation except Undo first
// copies the palette into the undo buffer; stencilled entries are protected and masked channels
// are left alone. Operations on an empty selection change nothing. The page that shows the
// palette redraws its swatches after each call.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/palette_settings.h"

namespace mandra {

struct EngineContext;

using CustomColours = Rgb[kAnimatedIndexCount];

enum class PendingKind : int32_t { None, Copy, Merge };

struct PendingCopy {
    PendingKind kind = PendingKind::None;
    int32_t source_first = 0;
    int32_t source_last = 0;
};

struct CustomPaletteEditor {
    explicit CustomPaletteEditor(CustomColours& colours);

    CustomColours* palette;  // the display's custom palette; not owned
    std::array<Rgb, kAnimatedIndexCount> undo{};
    std::array<uint8_t, kAnimatedIndexCount> selected{};  // only entry 0 at first
    std::array<uint8_t, kAnimatedIndexCount> stencil{};
    std::array<uint8_t, 3> masked{};   // red, green, blue: 1 = left unchanged
    int32_t next_random_generator = 0;  // 0..3, in turn
    PendingCopy pending;
    std::array<int32_t, 3> slider_reference{-1, -1, -1};  // -1: no drag in progress
};

// Selection: one entry, or the contiguous span between two entries (either order).
void SelectEntry(CustomPaletteEditor& e, int32_t index);
void SelectSpan(CustomPaletteEditor& e, int32_t from, int32_t to);
void ClearSelection(CustomPaletteEditor& e);
// The lowest and highest selected entry; false when nothing is selected.
bool SelectedBounds(const CustomPaletteEditor& e, int32_t& first, int32_t& last);

void Negative(CustomPaletteEditor& e);
void Smooth(CustomPaletteEditor& e);
void Rough(CustomPaletteEditor& e, EngineContext& ctx);
void Shift(CustomPaletteEditor& e);
void Reverse(CustomPaletteEditor& e);
void Gradient(CustomPaletteEditor& e);
// The four random generators in turn: bouncing walk, walk with random steps, spots, three-point
// gradient.
void RandomColours(CustomPaletteEditor& e, EngineContext& ctx);
void RandomColours(CustomPaletteEditor& e, EngineContext& ctx, int generator);  // 0..3, not advancing the turn

// Copy To / Merge To: pressing remembers the selection as the source; once the destination span
// is selected (the mouse button released), FinishPendingCopy fills it.
void BeginCopyTo(CustomPaletteEditor& e);
void BeginMergeTo(CustomPaletteEditor& e);
void FinishPendingCopy(CustomPaletteEditor& e);

// Exchanges the palette and the undo buffer: pressed again, it redoes.
void Undo(CustomPaletteEditor& e);
void SetStencil(CustomPaletteEditor& e);
void ClearStencil(CustomPaletteEditor& e);

// The red, green and blue sliders (0..255) moved during a drag, and the end of the drag.
void SliderMoved(CustomPaletteEditor& e, int32_t red, int32_t green, int32_t blue);
void SliderReleased(CustomPaletteEditor& e);

// Palette files: the 952-byte form (magic 0x42004200, length 944, 236 entries of red, green,
// blue, flag) and, for reading only, the raw 768-byte form of 256 six-bit triplets.
constexpr uint32_t kPaletteFileMagic = 0x42004200u;
constexpr uint32_t kPaletteFileDataBytes = kAnimatedIndexCount * 4;
constexpr size_t kPaletteFileBytes = 8 + kPaletteFileDataBytes;
constexpr size_t kRawPaletteFileBytes = 768;

std::vector<uint8_t> EncodePaletteFile(const CustomColours& colours);
// The content of a file into colours. With the magic, the length field says how many bytes of
// entries follow; at most 944 of them are read and whatever comes after is ignored, as files of
// other programs carry more. False, with colours untouched, for a content that is neither form
// or shorter than its length field says.
bool DecodePaletteFile(const uint8_t* data, size_t size, CustomColours& colours);

// Import takes the undo copy first; on failure (unreadable, unrecognised) the palette is unchanged.
bool ImportPaletteFile(CustomPaletteEditor& e, const std::string& path);
// Writes the whole file next to the target and renames it over, so a failed export keeps the old
// one; *error (may be null) then names the file and the system's reason.
bool ExportPaletteFile(const CustomColours& colours, const std::string& path, std::string* error = nullptr);
bool ExportPaletteFile(CustomPaletteEditor& e, const std::string& path, std::string* error = nullptr);

}  // namespace mandra
