/*
 * Edits a table of colours in place through a CustomPaletteEditor and converts it to and from
 * palette files. Most operations follow one path: TakeUndo saves the colours, the selection and
 * stencil decide which entries may change, and Put writes the channels that are not masked. There
 * is a single undo level, and the saved colours also serve as the source of a pending copy and as
 * the base of a slider drag, so an operation that calls TakeUndo in between changes what those
 * read.
 */
#include "palette/custom_palette.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "core/context.h"
#include "platform/atomic_file.h"

namespace mandra {

namespace {

constexpr int32_t kLast = kAnimatedIndexCount - 1;

// Channels are numbered 0 red, 1 green, 2 blue, the order the masked flags use too.
uint8_t& Channel(Rgb& e, int c) { return c == 0 ? e.r : (c == 1 ? e.g : e.b); }
uint8_t ChannelOf(const Rgb& e, int c) { return c == 0 ? e.r : (c == 1 ? e.g : e.b); }

Rgb& At(CustomPaletteEditor& e, int32_t i) { return (*e.palette)[i]; }

void TakeUndo(CustomPaletteEditor& e) { std::copy(std::begin(*e.palette), std::end(*e.palette), e.undo.begin()); }

// The selection chooses entries and the stencil protects them; an entry with both flags set is
// left alone.
bool Editable(const CustomPaletteEditor& e, int32_t i) { return e.selected[i] && !e.stencil[i]; }

// Sets the unmasked channels of entry i from value.
void Put(CustomPaletteEditor& e, int32_t i, const Rgb& value) {
    for (int c = 0; c < 3; ++c) {
        if (!e.masked[c]) Channel(At(e, i), c) = ChannelOf(value, c);
    }
}

uint8_t ToByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Smooth over entries 1..234 whose flag in protect is clear, the previous entry already smoothed.
void SmoothPass(CustomPaletteEditor& e, const std::array<uint8_t, kAnimatedIndexCount>& protect) {
    for (int32_t i = 1; i < kLast; ++i) {
        if (!Editable(e, i) || protect[i]) continue;
        for (int c = 0; c < 3; ++c) {
            if (e.masked[c]) continue;
            // Weights 1, 3, 1 over 5, so the result fits a byte. The colours 0, 100, 0, 0 become
            // 0, 60, 12 and so on, as the smoothed 60 feeds the next entry. Neighbours count even
            // when they are not editable.
            const int32_t v = ChannelOf(At(e, i - 1), c) + 3 * ChannelOf(At(e, i), c) + ChannelOf(At(e, i + 1), c);
            Channel(At(e, i), c) = static_cast<uint8_t>(v / 5);
        }
    }
}

// Entries first + k become (last * k + first * (n - k)) / n; last keeps its colour.
void GradientBetween(CustomPaletteEditor& e, int32_t first, int32_t last) {
    const int32_t n = last - first;
    // Neighbouring entries have nothing between them, and this also keeps n = 0 from the division
    // below.
    if (n < 2) return;
    // Copied before the loop, so the writes cannot alter the end colours. From 0 to 100 over n = 4
    // the entries become 0, 25, 50, 75.
    const Rgb a = At(e, first);
    const Rgb b = At(e, last);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = first + k;
        if (!Editable(e, i)) continue;
        Rgb v;
        for (int c = 0; c < 3; ++c) Channel(v, c) = ToByte((ChannelOf(b, c) * k + ChannelOf(a, c) * (n - k)) / n);
        Put(e, i, v);
    }
}

// A bouncing walk over the editable entries of the selection. Generator 1 turns its step round at
// the edges; generator 2 takes a fresh random step of the opposite sign.
void BouncingWalk(CustomPaletteEditor& e, EngineContext& ctx, bool fresh_steps) {
    int32_t step[3], value[3];
    if (fresh_steps) {
        for (int c = 0; c < 3; ++c) step[c] = ctx.rand() % 16;
    } else {
        for (int c = 2; c >= 0; --c) step[c] = ctx.rand() % 16;  // blue, green, red
    }
    for (int c = 0; c < 3; ++c) value[c] = ctx.rand() & 255;
    // Entries that are not editable do not advance the walk, so the colours continue smoothly
    // across a gap. A masked channel still walks and is dropped in Put, which leaves the random
    // numbers of the other channels unchanged.
    for (int32_t i = 0; i < kAnimatedIndexCount; ++i) {
        if (!Editable(e, i)) continue;
        for (int c = 0; c < 3; ++c) {
            const int32_t next = value[c] + step[c];
            // A step that would leave 0..255 is not taken: the value repeats for this entry and
            // the new direction shows from the next. At 250 with step 9, generator 1 writes 250
            // and then 241.
            if (next >= 0 && next <= 255) {
                value[c] = next;
            } else if (fresh_steps) {
                const int32_t fresh = ctx.rand() % 16;
                step[c] = step[c] > 0 ? -fresh : fresh;
            } else {
                step[c] = -step[c];
            }
        }
        Put(e, i, Rgb{ToByte(value[0]), ToByte(value[1]), ToByte(value[2])});
    }
}

// Light spots on a darkened background: a random walk supplies the colours, a few entries are
// lightened, and the rest are halved and smoothed in rounds that leave the spots alone.
void Spots(CustomPaletteEditor& e, EngineContext& ctx, int32_t first, int32_t last) {
    const int32_t threshold = ctx.rand() % 128 + 128;
    BouncingWalk(e, ctx, true);
    std::array<uint8_t, kAnimatedIndexCount> spot{};
    // One try per 16 entries, so a span from 0 to 99 gets 6. A try that hits a protected entry is
    // lost, and one that hits an earlier spot lightens it again.
    const int32_t spots = (last - first) / 16;
    for (int32_t s = 0; s < spots; ++s) {
        const int32_t i = first + ctx.rand() % (last - first + 1);
        if (!Editable(e, i)) continue;
        Rgb v = At(e, i);
        for (int c = 0; c < 3; ++c) Channel(v, c) = static_cast<uint8_t>((ChannelOf(v, c) + 255) / 2);
        Put(e, i, v);
        spot[i] = 1;
    }
    const int32_t rounds = ctx.rand() % 3 + 1;
    for (int32_t p = 1; p <= rounds; ++p) {
        for (int32_t i = 0; i < kAnimatedIndexCount; ++i) {
            if (!Editable(e, i) || spot[i]) continue;
            Rgb v = At(e, i);
            for (int c = 0; c < 3; ++c) Channel(v, c) = static_cast<uint8_t>(ChannelOf(v, c) / 2);
            // Dark colours drop to black. The bar falls with each round: a threshold of 200
            // becomes 100 and then 66, as the entries themselves have been halved.
            if (v.r + v.g + v.b < threshold / p) v = Rgb{0, 0, 0};
            Put(e, i, v);
        }
        // 4 to 19 passes in the first round, 4 to 11 in the second and 4 to 8 in the third.
        const int32_t passes = ctx.rand() % (16 / p) + 4;
        for (int32_t k = 0; k < passes; ++k) SmoothPass(e, spot);
    }
}

void ThreePointGradient(CustomPaletteEditor& e, EngineContext& ctx, int32_t first, int32_t last) {
    float factor[3];
    for (float& f : factor) f = static_cast<float>(ctx.rand()) * 3.051851e-5f * 0.7f;
    // In about half the cases the three channels share one factor, so the ends are a darker shade
    // of the middle colour; otherwise the hue shifts as well.
    if (ctx.rand() % 2 == 1) factor[0] = factor[1] = factor[2];
    const int32_t middle = (first + last) / 2;
    Rgb mid;
    for (int c = 0; c < 3; ++c) Channel(mid, c) = static_cast<uint8_t>(ctx.rand() % 196 + 64);
    Rgb ends;
    for (int c = 0; c < 3; ++c) Channel(ends, c) = ToByte(static_cast<int32_t>(ChannelOf(mid, c) * factor[c]));
    // The three points are set before the gradients, which read their end colours from the
    // palette. A point that is not editable keeps its colour, and the gradients run to that
    // instead.
    if (Editable(e, middle)) Put(e, middle, mid);
    if (Editable(e, first)) Put(e, first, ends);
    if (Editable(e, last)) Put(e, last, ends);
    GradientBetween(e, first, middle);
    GradientBetween(e, middle, last);
}

// Remembers the source span, while the saved undo colours keep its contents. Without a selection,
// neither the undo nor an earlier pending copy is touched.
void BeginPending(CustomPaletteEditor& e, PendingKind kind) {
    int32_t first, last;
    if (!SelectedBounds(e, first, last)) return;
    TakeUndo(e);
    e.pending = PendingCopy{kind, first, last};
}

// Least significant byte first. The casts come before the shifts, since a byte promoted to int
// could overflow when shifted by 24.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

}  // namespace

// Keeps a pointer to the caller's colours, which must outlive the editor. Filling undo here makes
// an Undo before the first edit change nothing.
CustomPaletteEditor::CustomPaletteEditor(CustomColours& colours) : palette(&colours) {
    selected[0] = 1;
    std::copy(std::begin(colours), std::end(colours), undo.begin());
}

void SelectEntry(CustomPaletteEditor& e, int32_t index) { SelectSpan(e, index, index); }

void SelectSpan(CustomPaletteEditor& e, int32_t from, int32_t to) {
    ClearSelection(e);
    // Both ends are clamped, so a span wholly outside the palette still selects the nearest end
    // entry: -5 to -2 selects entry 0.
    const int32_t a = std::clamp(std::min(from, to), 0, kLast);
    const int32_t b = std::clamp(std::max(from, to), 0, kLast);
    for (int32_t i = a; i <= b; ++i) e.selected[i] = 1;
}

void ClearSelection(CustomPaletteEditor& e) { e.selected.fill(0); }

bool SelectedBounds(const CustomPaletteEditor& e, int32_t& first, int32_t& last) {
    first = -1;
    last = -1;
    for (int32_t i = 0; i < kAnimatedIndexCount; ++i) {
        if (!e.selected[i]) continue;
        if (first < 0) first = i;
        last = i;
    }
    return first >= 0;
}

void Negative(CustomPaletteEditor& e) {
    TakeUndo(e);
    for (int32_t i = 0; i < kAnimatedIndexCount; ++i) {
        if (!Editable(e, i)) continue;
        const Rgb v = At(e, i);
        Put(e, i, Rgb{static_cast<uint8_t>(255 - v.r), static_cast<uint8_t>(255 - v.g), static_cast<uint8_t>(255 - v.b)});
    }
}

void Smooth(CustomPaletteEditor& e) {
    TakeUndo(e);
    // The empty array protects no entry.
    SmoothPass(e, {});
}

void Rough(CustomPaletteEditor& e, EngineContext& ctx) {
    TakeUndo(e);
    for (int32_t i = 1; i < kLast; ++i) {
        if (!Editable(e, i)) continue;
        for (int c = 0; c < 3; ++c) {
            if (e.masked[c]) continue;
            // Adds -10 to 10. A result outside the byte range is dropped, not clamped, so 250 + 8
            // leaves 250.
            const int32_t v = ChannelOf(At(e, i), c) + ctx.rand() % 21 - 10;
            if (v >= 0 && v < 256) Channel(At(e, i), c) = static_cast<uint8_t>(v);
        }
    }
}

void Shift(CustomPaletteEditor& e) {
    TakeUndo(e);
    for (int32_t i = 0; i < kAnimatedIndexCount; ++i) {
        if (!Editable(e, i)) continue;
        const Rgb v = At(e, i);
        // Rotates the channels: (10, 20, 30) becomes (20, 30, 10), and with no mask three shifts
        // restore the colour.
        Put(e, i, Rgb{v.g, v.b, v.r});
    }
}

void Reverse(CustomPaletteEditor& e) {
    TakeUndo(e);
    int32_t first, last;
    if (!SelectedBounds(e, first, last) || last - first < 2) return;
    for (int32_t lo = first, hi = last; lo < hi; ++lo, --hi) {
        if (e.stencil[lo]) continue;
        // Both colours are read before either is written. Masked channels stay where they are
        // while the others change places.
        const Rgb a = At(e, lo);
        const Rgb b = At(e, hi);
        Put(e, lo, b);
        Put(e, hi, a);
    }
}

void Gradient(CustomPaletteEditor& e) {
    TakeUndo(e);
    int32_t first, last;
    if (SelectedBounds(e, first, last)) GradientBetween(e, first, last);
}

void RandomColours(CustomPaletteEditor& e, EngineContext& ctx) {
    const int generator = e.next_random_generator;
    // Advances before the generator runs, and so also when nothing is selected.
    e.next_random_generator = (generator + 1) % 4;
    RandomColours(e, ctx, generator);
}

void RandomColours(CustomPaletteEditor& e, EngineContext& ctx, int generator) {
    TakeUndo(e);
    int32_t first, last;
    if (!SelectedBounds(e, first, last)) return;
    switch (generator) {
        case 0: BouncingWalk(e, ctx, false); break;
        case 1: BouncingWalk(e, ctx, true); break;
        case 2: Spots(e, ctx, first, last); break;
        case 3: ThreePointGradient(e, ctx, first, last); break;
        default: break;
    }
}

void BeginCopyTo(CustomPaletteEditor& e) { BeginPending(e, PendingKind::Copy); }
void BeginMergeTo(CustomPaletteEditor& e) { BeginPending(e, PendingKind::Merge); }

void FinishPendingCopy(CustomPaletteEditor& e) {
    const PendingCopy pending = e.pending;
    // Cleared first, so a pending copy is used up even if the target selection is empty.
    e.pending = PendingCopy{};
    int32_t first, last;
    if (pending.kind == PendingKind::None || !SelectedBounds(e, first, last)) return;
    const int32_t source_length = pending.source_last - pending.source_first + 1;
    // Stretches or shrinks the source to the target's length: 10 source entries onto 5 targets
    // give a step of 2 and read entries 10, 12, 14, 16, 18 from a source at 10.
    const double step = static_cast<double>(source_length) / (last - first + 1);
    double position = pending.source_first;
    for (int32_t i = first; i <= last; ++i, position += step) {
        // The position still advances, so protected entries leave holes without shifting the rest.
        if (e.stencil[i]) continue;
        // The limit catches rounding in the summed position. Reading from undo keeps overlapping
        // spans right, as entries already written are not read back.
        const int32_t from = std::min(static_cast<int32_t>(position), pending.source_last);
        Rgb v = e.undo[from];
        if (pending.kind == PendingKind::Merge) {
            for (int c = 0; c < 3; ++c) Channel(v, c) = static_cast<uint8_t>((ChannelOf(At(e, i), c) + ChannelOf(v, c)) / 2);
        }
        Put(e, i, v);
    }
}

void Undo(CustomPaletteEditor& e) {
    // Swaps instead of copying, so a second Undo brings the edit back.
    for (int32_t i = 0; i < kAnimatedIndexCount; ++i) std::swap(At(e, i), e.undo[i]);
}

void SetStencil(CustomPaletteEditor& e) {
    // Saves colours alone; Undo does not restore stencil flags.
    TakeUndo(e);
    for (int32_t i = 0; i < kAnimatedIndexCount; ++i) {
        if (e.selected[i]) e.stencil[i] = 1;
    }
}

void ClearStencil(CustomPaletteEditor& e) {
    TakeUndo(e);
    for (int32_t i = 0; i < kAnimatedIndexCount; ++i) {
        if (e.selected[i]) e.stencil[i] = 0;
    }
}

void SliderMoved(CustomPaletteEditor& e, int32_t red, int32_t green, int32_t blue) {
    int32_t first, last;
    if (!SelectedBounds(e, first, last)) return;
    const int32_t slider[3] = {std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255)};
    // A negative reference means that no drag is under way; SliderReleased sets it. The first move
    // saves the colours and the position that later moves are measured against.
    const bool drag_starts = e.slider_reference[0] < 0;
    if (drag_starts) {
        TakeUndo(e);
        for (int c = 0; c < 3; ++c) e.slider_reference[c] = slider[c];
    }
    // A single entry takes the slider values as they are, whereas a wider span is scaled in
    // proportion.
    if (first == last) {
        if (!e.stencil[first]) Put(e, first, Rgb{ToByte(slider[0]), ToByte(slider[1]), ToByte(slider[2])});
        return;
    }
    for (int32_t i = first; i <= last; ++i) {
        if (e.stencil[i]) continue;
        Rgb v;
        for (int c = 0; c < 3; ++c) {
            // A drag that starts at 0 scales as if from 1 instead of dividing by zero.
            const int32_t reference = std::max(e.slider_reference[c], 1);
            // Scales the saved colours, not the current ones, so nothing is lost to rounding or
            // clamping during a drag. From a reference of 100, moving to 150 turns 200 into 255,
            // and moving back gives 200 again.
            Channel(v, c) = ToByte(ChannelOf(e.undo[i], c) * slider[c] / reference);
        }
        Put(e, i, v);
    }
}

void SliderReleased(CustomPaletteEditor& e) { e.slider_reference = {-1, -1, -1}; }

std::vector<uint8_t> EncodePaletteFile(const CustomColours& colours) {
    std::vector<uint8_t> out;
    out.reserve(kPaletteFileBytes);
    WriteU32(out, kPaletteFileMagic);
    WriteU32(out, kPaletteFileDataBytes);
    for (const Rgb& c : colours) {
        // Four bytes per entry, the fourth fixed at 1. DecodePaletteFile relies on this spacing
        // and on the 8 header bytes.
        out.insert(out.end(), {c.r, c.g, c.b, 1});
    }
    return out;
}

bool DecodePaletteFile(const uint8_t* data, size_t size, CustomColours& colours) {
    if (data == nullptr) return false;
    if (size >= 8 && ReadU32(data) == kPaletteFileMagic) {
        const uint32_t length = std::min(ReadU32(data + 4), kPaletteFileDataBytes);
        // A file cut short is refused before anything is written, so the colours stay as they
        // were.
        if (size - 8 < length) return false;
        // A shorter length replaces only the leading bytes of the entries, as the format allows.
        std::vector<uint8_t> image = EncodePaletteFile(colours);
        std::memcpy(image.data() + 8, data + 8, length);
        for (int i = 0; i < kAnimatedIndexCount; ++i) {
            const uint8_t* e = image.data() + 8 + 4 * i;
            colours[i] = Rgb{e[0], e[1], e[2]};
        }
        return true;
    }
    if (size == kRawPaletteFileBytes) {
        // Six-bit values; a byte above 63 saturates instead of wrapping round.
        auto widen = [](uint8_t v) { return static_cast<uint8_t>(std::min(255, v * 4)); };
        for (int i = 0; i < kAnimatedIndexCount; ++i) {
            // Spreads the entries over the 256 triples of the raw file: entry 100 reads triple
            // 108.
            const uint8_t* t = data + 3 * (i * 256 / 237);
            colours[i] = Rgb{widen(t[2]), widen(t[0]), widen(t[1])};
        }
        return true;
    }
    return false;
}

bool ImportPaletteFile(CustomPaletteEditor& e, const std::string& path) {
    // Saved before the file is opened, so a failed import replaces the undo colours too.
    TakeUndo(e);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    // Nothing past the largest palette is read; the raw form is exactly 768 bytes.
    uint8_t buffer[kPaletteFileBytes + 1];
    const size_t size = std::fread(buffer, 1, sizeof buffer, f);
    // Has to be asked before fclose, after which the stream may no longer be used.
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error) return false;
    return DecodePaletteFile(buffer, size, *e.palette);
}

bool ExportPaletteFile(const CustomColours& colours, const std::string& path, std::string* error) {
    const std::vector<uint8_t> bytes = EncodePaletteFile(colours);
    return WriteFileAtomically(path, std::string(bytes.begin(), bytes.end()), 0644, error);
}

bool ExportPaletteFile(CustomPaletteEditor& e, const std::string& path, std::string* error) {
    TakeUndo(e);
    return ExportPaletteFile(*e.palette, path, error);
}

}  // namespace mandra
