// The PlugIn module type: its operations come from a plug-in library, bound by the plug-in loader
// (plugins/loader.h) after the module is made; the type itself has none.
#pragma once
#include "core/module.h"

namespace mandra {

// No operations: a PlugIn module that no library was bound to is never called by a run.
extern const ModuleOps kPlugInOps;

}  // namespace mandra
