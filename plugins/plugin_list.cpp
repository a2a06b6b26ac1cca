/*
 * Lists the plug-in files first, then binds each to a fresh module in a context of its own and
 * notes the outcome and the controls it defined. The module is freed before the next file is
 * tried, so at most one is in the list at a time.
 */
#include "plugins/plugin_list.h"

#include <cstring>

#include "core/context.h"
#include "core/module.h"
#include "plugins/loader.h"

namespace mandra {

std::vector<PlugInReport> CheckPlugInFiles() {
    InstallPlugInLoader();
    std::vector<PlugInReport> reports;
    ListPlugInFiles([&](int32_t id, const std::string& name) {
        PlugInReport r;
        r.id = id;
        r.file = name;
        reports.push_back(std::move(r));
    });
    EngineContext ctx;
    ModuleLists lists{};
    for (PlugInReport& r : reports) {
        Module* m = AppendModule(ctx, ModuleEnvironment{}, lists, kTypePlugIn);
        if (m == nullptr) continue;
        std::strncpy(m->plugin_path, r.file.c_str(), sizeof m->plugin_path - 1);
        // Set before the binding, which runs the library's code on this module.
        m->lists = &lists;
        r.binds = BindPlugIn(m, &r.why) == 1;
        if (r.binds) {
            for (int slot = 0; slot < kControlSlots; ++slot) {
                if (m->controls[slot].defined) r.controls.push_back(std::to_string(slot) + ": " + m->controls[slot].name);
            }
        }
        FreeType(lists, kTypePlugIn);
    }
    return reports;
}

}  // namespace mandra
