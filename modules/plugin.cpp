/*
 * Six null entries: test a pointer here before calling through it.
 */
#include "modules/plugin.h"

namespace mandra {

const ModuleOps kPlugInOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace mandra
