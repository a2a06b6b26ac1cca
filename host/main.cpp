// The mandra program: the saver, its command line and its tools.
#include <cstring>

#include "host/commands.h"
#include "host/help.h"
#include "plugins/loader.h"

// The plug-in loader and the first-run preparation come before any dispatch, so they run for each
// command, even --help.
int main(int argc, char** argv) {
    mandra::InstallPlugInLoader();
    mandra::PreparePlugInsOnFirstRun();
    if (argc > 1) {
        const char* word = argv[1];
        // The word must stand alone: with further arguments it falls through to RunSaver.
        if (mandra::IsHelpWord(word) && argc == 2) return mandra::PrintProgramHelp(stdout), 0;
        if (mandra::IsVersionWord(word) && argc == 2) return mandra::PrintProgramVersion(stdout), 0;
        // Tools get argv shifted by one, so argv[0] is the tool's own word and argv[1] its first
        // argument.
        if (std::strcmp(word, "plugins") == 0) return mandra::RunPlugInsCommand(argc - 1, argv + 1);
        if (std::strcmp(word, "render") == 0) return mandra::RunRenderCommand(argc - 1, argv + 1);
        if (std::strcmp(word, "filters") == 0) return mandra::RunFiltersCommand(argc - 1, argv + 1);
        if (std::strcmp(word, "displays") == 0 || std::strcmp(word, "options") == 0 || std::strcmp(word, "store") == 0) {
            return mandra::RunStoreCommand(argc - 1, argv + 1);
        }
        if (std::strcmp(word, "modes") == 0) return mandra::RunModesCommand(argc - 1, argv + 1);
    }
    // Reached with no arguments or with a word not matched above; argv is passed unshifted.
    return mandra::RunSaver(argc, argv, &mandra::RunConfiguration);
}
