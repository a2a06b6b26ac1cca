// mandra plugins list: the plug-in folder's files and whether each binds.
#include <cstdio>
#include <cstring>

#include "host/commands.h"
#include "plugins/loader.h"
#include "plugins/plugin_list.h"

namespace mandra {

// Returns 2 for a wrong command line and 0 otherwise, also when a plug-in does not bind, so a
// caller has to read the lines to learn of that.
int RunPlugInsCommand(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "list") != 0) {
        std::fprintf(stderr, "usage: mandra plugins list\n");
        return 2;
    }
    std::printf("Plug-in folder: %s\n", PlugInFolder().c_str());
    const std::vector<PlugInReport> reports = CheckPlugInFiles();
    if (reports.empty()) std::printf("No plug-ins.\n");
    for (const PlugInReport& r : reports) {
        if (r.binds) {
            std::printf("%d\t%s\tbinds\n", r.id, r.file.c_str());
            // Two leading tabs set a control's line apart from the plug-in lines, which start with
            // the id.
            for (const std::string& c : r.controls) std::printf("\t\t%s\n", c.c_str());
        } else {
            std::printf("%d\t%s\tdoes not bind: %s\n", r.id, r.file.c_str(), r.why.c_str());
        }
    }
    return 0;
}

}  // namespace mandra
