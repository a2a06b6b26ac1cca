// The configuration entry: the sheet opened by "mandra /c", "mandra /c:<window>" and an empty
// command line.
#pragma once
#include <cstdint>
#include <string>

namespace mandra {

// The whole of the configuration run: start-up, the shared block, the active display, the
// sheet, and the clean-up. parent: the window given after "/c:" (0 for none). The exit status.
int RunConfiguration(uint64_t parent, int argc, char** argv);

// Registers the palette-file class key ".PAL" with its icon when it is missing.
void RegisterPaletteFileClass(const std::string& program_path);

}  // namespace mandra
