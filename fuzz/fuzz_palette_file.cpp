// libFuzzer target: a palette file read by the custom palette page's import. A file that is
// accepted gives colours that the export writes and the import reads back unchanged.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "palette/custom_palette.h"

using namespace mandra;

namespace {
std::string g_folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/dev/shm/mandra-fuzz-palette-XXXXXX";
    // Without the folder no input could be tested, so the target stops at once.
    if (mkdtemp(folder) == nullptr) std::abort();
    g_folder = folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CustomColours colours{};
    // Each entry differs from its neighbours, so a refused import that wrote or moved some of them
    // shows up against the copy in before.
    for (int i = 0; i < kAnimatedIndexCount; ++i) colours[i] = Rgb{1, 2, static_cast<uint8_t>(i)};
    CustomColours before;
    std::copy(std::begin(colours), std::end(colours), std::begin(before));
    const std::string path = g_folder + "/in.PAL";
    {
        // The inner scope closes the stream, so the bytes are in the file before the import opens
        // it.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The checks below look at colours, so they count on the editor working on this very array.
    CustomPaletteEditor editor(colours);
    const bool ok = ImportPaletteFile(editor, path);
    auto same = [](const CustomColours& a, const CustomColours& b) {
        for (int i = 0; i < kAnimatedIndexCount; ++i) {
            if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
        }
        return true;
    };
    if (!ok) {
        if (!same(colours, before)) std::abort();  // a refused file changes nothing
        return 0;
    }
    const std::string out = g_folder + "/out.PAL";
    std::string error;
    // Colours that were accepted must also be writable, so a failed export counts as a finding.
    if (!ExportPaletteFile(colours, out, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    // Starts from zeros, not from a copy of colours, so an entry the second import leaves out
    // differs unless it is black.
    CustomColours again{};
    CustomPaletteEditor reader(again);
    if (!ImportPaletteFile(reader, out) || !same(again, colours)) std::abort();
    return 0;
}
