// What `mandra --help` and `mandra --version` print, and the usage line of a saver command line
// that is not understood.
#pragma once
#include <cstdio>

namespace mandra {

// Whether argv[1] asks for the help or the version (--help, -h, --version).
bool IsHelpWord(const char* word);
bool IsVersionWord(const char* word);

void PrintProgramHelp(std::FILE* out);
void PrintProgramVersion(std::FILE* out);
// One line on what the saver's command line takes, for a command line that is not understood.
void PrintSaverUsage(std::FILE* out);

}  // namespace mandra
