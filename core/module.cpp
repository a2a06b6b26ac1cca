/*
 * Builds, numbers and frees module records, kept in one singly linked list per type. Appending
 * makes a zero-filled record, binds the operations its engine context holds for the type and links
 * it at the tail. Removal unlinks by name and then renumbers, because a name is derived from type
 * and instance. Plug-in libraries are reached through hooks that may be unset; retaining and
 * releasing then do nothing.
 */
#include "core/module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/context.h"

namespace mandra {

// The position is the type number, so the order must follow ModuleTypeIndex: "Bitmap" stands at
// 19, the value of kTypeBitmap.
const char* const kModuleTypeNames[kModuleTypeCount] = {
    "Bezier", "Cyclic", "Pattern", "Plasma", "Polygon", "Sphere", "Stain", "Star",
    "Vortex", "Ray", "Whip", "Flow", "Line", "Squiggle", "Wave", "Wander",
    "Cube", "Wipe", "Effect", "Bitmap", "PlugIn", "Sequencer", "Random",
};

int32_t ModuleTypeFromName(const char* name) {
    for (int32_t t = 0; t < kModuleTypeCount; ++t) {
        if (std::strcmp(kModuleTypeNames[t], name) == 0) return t;
    }
    return -1;
}

namespace {
int32_t NullOp(Module*) { return 0; }
}  // namespace

const ModuleOps kNullModuleOps = {NullOp, NullOp, NullOp, NullOp, NullOp, nullptr};

void (*g_release_plugin_library)(void* library) = nullptr;
int32_t (*g_bind_plugin_module)(Module& m) = nullptr;
void (*g_retain_plugin_library)(void* library) = nullptr;

// A copied record shares the library pointer, and ReleaseModuleRecord releases once per record, so
// a copy needs a retain of its own.
void RetainPluginLibrary(const Module& m) {
    if (m.type == kTypePlugIn && m.library != nullptr && g_retain_plugin_library != nullptr) {
        g_retain_plugin_library(m.library);
    }
}

void ModuleName(char (&out)[kModuleNameBytes], int32_t type, int32_t instance) {
    const char* type_name = (type >= 0 && type < kModuleTypeCount) ? kModuleTypeNames[type] : "";
    if (instance == 0) {
        std::snprintf(out, sizeof out, "%s", type_name);
    } else {
        // The cast prints the instance as unsigned 32-bit: 2 of type 4 gives "Polygon2", while -1
        // would give "Polygon4294967295".
        std::snprintf(out, sizeof out, "%s%lu", type_name, static_cast<unsigned long>(static_cast<uint32_t>(instance)));
    }
}

Module* CreateModule(EngineContext& ctx, const ModuleEnvironment& env, ModuleLists& lists, int32_t type,
                     int32_t instance) {
    if (type < 0 || type >= kModuleTypeCount) return nullptr;
    auto* m = static_cast<Module*>(std::calloc(1, sizeof(Module)));
    if (m == nullptr) return nullptr;
    m->width = env.width;
    m->height = env.height;
    m->surface = env.surface;
    m->next = nullptr;
    m->type = type;
    m->instance = instance;
    m->context = &ctx;
    ModuleName(m->name, type, instance);
    if (type != kTypePlugIn && type != kTypeSequencer) {
        const ModuleOps* ops = ctx.module_ops[type] ? ctx.module_ops[type] : &kNullModuleOps;
        m->ops = *ops;
        m->ops.about = nullptr;
        m->lists = &lists;
        // The definition already sees the size, surface, name and lists, but palette is still null
        // because it is assigned below.
        if (m->ops.controls_definition) m->ops.controls_definition(m);
    }
    m->palette = env.palette;
    return m;
}

Module* AppendModule(EngineContext& ctx, const ModuleEnvironment& env, ModuleLists& lists, int32_t type) {
    if (type < 0 || type >= kModuleTypeCount) return nullptr;
    Module** tail = &lists.head[type];
    int32_t instance = 0;
    while (*tail != nullptr) {
        // Numbering continues from the last module, so a list ending in instance 1 gets 2; an
        // empty list starts at 0.
        instance = (*tail)->instance + 1;
        tail = &(*tail)->next;
    }
    Module* m = CreateModule(ctx, env, lists, type, instance);
    if (m != nullptr) *tail = m;
    lists.active[type] = 1;
    return m;
}

void ReleaseModuleRecord(Module* m) {
    if (m == nullptr) return;
    if (m->type == kTypePlugIn && m->library != nullptr && g_release_plugin_library != nullptr) {
        g_release_plugin_library(m->library);
    }
    std::free(m);
}

void RemoveModule(ModuleLists& lists, const char* name) {
    for (int t = 0; t < kModuleTypeCount; ++t) {
        for (Module** link = &lists.head[t]; *link != nullptr; link = &(*link)->next) {
            if (std::strcmp((*link)->name, name) == 0) {
                Module* gone = *link;
                *link = gone->next;
                std::free(gone);  // the plug-in library is not released here
                // Needed after unlinking the last module: *link is then null, and the loop step
                // would dereference it.
                break;
            }
        }
    }
    // Names shift down to close the gap: removing "Star" from Star, Star1, Star2 leaves Star and
    // Star1, so a name remembered from before may now mean another module.
    for (int t = 0; t < kModuleTypeCount; ++t) {
        int32_t n = 0;
        for (Module* m = lists.head[t]; m != nullptr; m = m->next, ++n) {
            m->instance = n;
            ModuleName(m->name, t, n);
        }
    }
}

void FreeType(ModuleLists& lists, int32_t type) {
    if (type < 0 || type >= kModuleTypeCount) return;
    Module* m = lists.head[type];
    while (m != nullptr) {
        // Read before the release, since the record is freed by it.
        Module* next = m->next;
        ReleaseModuleRecord(m);
        m = next;
    }
    lists.head[type] = nullptr;
    lists.active[type] = 0;
}

void FreeAllModules(ModuleLists& lists) {
    for (int t = 0; t < kModuleTypeCount; ++t) FreeType(lists, t);
}

}  // namespace mandra
