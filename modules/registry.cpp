/*
 * Fills the table through which an engine context reaches the built-in modules: the type constant
 * is the index, and the entry is the address of that type's ModuleOps record. Code holding a
 * context can then find a module's operations by type number without including its header. A type
 * needs both its include and its assignment here.
 */
#include "modules/registry.h"

#include "core/context.h"
#include "core/module.h"

// One line per type, in type order, with a blank line between them so that types added side by
// side merge without touching each other.
#include "modules/bezier.h"

#include "modules/cyclic.h"

#include "modules/pattern.h"

#include "modules/plasma.h"

#include "modules/polygon.h"

#include "modules/sphere.h"

#include "modules/stain.h"

#include "modules/star.h"

#include "modules/vortex.h"

#include "modules/ray.h"

#include "modules/whip.h"

#include "modules/flow.h"

#include "modules/line.h"

#include "modules/squiggle.h"

#include "modules/wave.h"

#include "modules/wander.h"

#include "modules/cube.h"

#include "modules/wipe.h"

#include "modules/effect.h"

#include "modules/bitmap.h"

#include "modules/plugin.h"

#include "modules/random.h"

namespace mandra {

// Stores addresses, not copies, so the records must outlive the context. Calling it again writes
// the same pointers, and slots of types not named here keep what they held.
void InstallBuiltinModules(EngineContext& ctx) {
    ctx.module_ops[kTypeBezier] = &kBezierOps;

    ctx.module_ops[kTypeCyclic] = &kCyclicOps;

    ctx.module_ops[kTypePattern] = &kPatternOps;

    ctx.module_ops[kTypePlasma] = &kPlasmaOps;

    ctx.module_ops[kTypePolygon] = &kPolygonOps;

    ctx.module_ops[kTypeSphere] = &kSphereOps;

    ctx.module_ops[kTypeStain] = &kStainOps;

    ctx.module_ops[kTypeStar] = &kStarOps;

    ctx.module_ops[kTypeVortex] = &kVortexOps;

    ctx.module_ops[kTypeRay] = &kRayOps;

    ctx.module_ops[kTypeWhip] = &kWhipOps;

    ctx.module_ops[kTypeFlow] = &kFlowOps;

    ctx.module_ops[kTypeLine] = &kLineOps;

    ctx.module_ops[kTypeSquiggle] = &kSquiggleOps;

    ctx.module_ops[kTypeWave] = &kWaveOps;

    ctx.module_ops[kTypeWander] = &kWanderOps;

    ctx.module_ops[kTypeCube] = &kCubeOps;

    ctx.module_ops[kTypeWipe] = &kWipeOps;

    ctx.module_ops[kTypeEffect] = &kEffectOps;

    ctx.module_ops[kTypeBitmap] = &kBitmapOps;

    ctx.module_ops[kTypePlugIn] = &kPlugInOps;

    ctx.module_ops[kTypeRandom] = &kRandomOps;
}

}  // namespace mandra
