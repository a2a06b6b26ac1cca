#include "modules/registry.h"

#include "engine/context.h"
#include "engine/module.h"

namespace mandra {

void InstallBuiltinModules(EngineContext& ctx) {
    // Each built type replaces its entry here, e.g. ctx.module_ops[kTypeBezier] = &kBezierOps;
    (void)ctx;
}

}  // namespace mandra
