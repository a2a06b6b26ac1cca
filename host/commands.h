// The mandra program's command families. main() dispatches on the first word.
#pragma once
#include <cstdint>

namespace mandra {
// mandra render ...                      (host/render_command.cpp)
int RunRenderCommand(int argc, char** argv);
// mandra displays|options|store ...      (host/store_commands.cpp)
int RunStoreCommand(int argc, char** argv);
// mandra modes list|set ...             (host/modes_command.cpp)
int RunModesCommand(int argc, char** argv);
// mandra plugins list                    (host/plugin_commands.cpp)
int RunPlugInsCommand(int argc, char** argv);
// mandra filters [list|register]       (host/filters_command.cpp)
int RunFiltersCommand(int argc, char** argv);
// The configuration entry a program links in: the window after "/c:" (0 for none).
using ConfigureEntry = int (*)(uint64_t parent, int argc, char** argv);
// the configuration sheet                (config/open_configuration.cpp)
int RunConfiguration(uint64_t parent, int argc, char** argv);
// the saver's own command line: /s /p /c /a, -root, -window-id   (host/saver_main.cpp)
int RunSaver(int argc, char** argv, ConfigureEntry configure = nullptr);
}  // namespace mandra
