// The mandra program's command families. main() dispatches on the first word.
#pragma once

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
// the saver's own command line: /s /p /c /a, -root, -window-id   (host/saver_main.cpp)
int RunSaver(int argc, char** argv);
}  // namespace mandra
