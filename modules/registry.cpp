#include "modules/registry.h"

#include "engine/context.h"
#include "engine/module.h"
#include "modules/bezier.h"
#include "modules/line.h"
#include "modules/pattern.h"
#include "modules/plasma.h"
#include "modules/polygon.h"
#include "modules/ray.h"
#include "modules/wander.h"
#include "modules/whip.h"

namespace mandra {

void InstallBuiltinModules(EngineContext& ctx) {
    // Each built type replaces its entry here.
    ctx.module_ops[kTypeBezier] = &kBezierOps;
    ctx.module_ops[kTypePattern] = &kPatternOps;
    ctx.module_ops[kTypePlasma] = &kPlasmaOps;
    ctx.module_ops[kTypePolygon] = &kPolygonOps;
    ctx.module_ops[kTypeRay] = &kRayOps;
    ctx.module_ops[kTypeWhip] = &kWhipOps;
    ctx.module_ops[kTypeLine] = &kLineOps;
    ctx.module_ops[kTypeWander] = &kWanderOps;
}

}  // namespace mandra
