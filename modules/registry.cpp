#include "modules/registry.h"

#include "engine/context.h"
#include "engine/module.h"

// One line per type, in type order, with a blank line between them so that types added side by
// side merge without touching each other.
#include "modules/bezier.h"

// cyclic.h

#include "modules/pattern.h"

#include "modules/plasma.h"

#include "modules/polygon.h"

#include "modules/sphere.h"

#include "modules/stain.h"

// star.h

// vortex.h

#include "modules/ray.h"

#include "modules/whip.h"

#include "modules/flow.h"

#include "modules/line.h"

// squiggle.h

#include "modules/wave.h"

#include "modules/wander.h"

// cube.h

#include "modules/wipe.h"

#include "modules/effect.h"

// bitmap.h

#include "modules/random.h"

namespace mandra {

void InstallBuiltinModules(EngineContext& ctx) {
    ctx.module_ops[kTypeBezier] = &kBezierOps;

    // Cyclic

    ctx.module_ops[kTypePattern] = &kPatternOps;

    ctx.module_ops[kTypePlasma] = &kPlasmaOps;

    ctx.module_ops[kTypePolygon] = &kPolygonOps;

    ctx.module_ops[kTypeSphere] = &kSphereOps;

    ctx.module_ops[kTypeStain] = &kStainOps;

    // Star

    // Vortex

    ctx.module_ops[kTypeRay] = &kRayOps;

    ctx.module_ops[kTypeWhip] = &kWhipOps;

    ctx.module_ops[kTypeFlow] = &kFlowOps;

    ctx.module_ops[kTypeLine] = &kLineOps;

    // Squiggle

    ctx.module_ops[kTypeWave] = &kWaveOps;

    ctx.module_ops[kTypeWander] = &kWanderOps;

    // Cube

    ctx.module_ops[kTypeWipe] = &kWipeOps;

    ctx.module_ops[kTypeEffect] = &kEffectOps;

    // Bitmap

    ctx.module_ops[kTypeRandom] = &kRandomOps;
}

}  // namespace mandra
