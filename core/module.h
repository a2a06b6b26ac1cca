// The module model: Module records, the 23 module types and the loaded display.
#pragma once
#include <cstdint>

#include "core/control.h"
#include "core/module_types.h"
#include "core/palette_settings.h"

namespace mandra {

struct EngineContext;
class FrameSurface;
struct PaletteObject;
struct Module;
struct ModuleLists;

extern const char* const kModuleTypeNames[kModuleTypeCount];
// The type whose name equals name (case-sensitive, as stored), or -1.
int32_t ModuleTypeFromName(const char* name);

constexpr int32_t kNotDrawn = 42;

using EntryOp = int32_t (*)(Module*);

// The five entry operations of a type (about only for plug-ins).
struct ModuleOps {
    EntryOp controls_definition;  // DoPreInitializeControls
    EntryOp draw;                 // DoDrawFrame
    EntryOp allocate;             // DoPreInitialize
    EntryOp initialize;           // DoInitialize
    EntryOp free;                 // DoClose
    EntryOp about;                // DoAbout
};
// Operations that do nothing and draw nothing, for types not built (yet).
extern const ModuleOps kNullModuleOps;

constexpr int kPathBytes = 260;
constexpr int kModuleNameBytes = 32;

// Plain data: a copy with next cleared is a working module with the same controls.
struct Module {
    int32_t width, height;
    FrameSurface* surface;
    PaletteObject* palette;
    ModuleLists* lists;
    char path[kPathBytes];
    char plugin_path[kPathBytes];
    void* library;
    Control controls[kControlSlots];
    ModuleOps ops;
    void* state;
    Module* next;
    char name[kModuleNameBytes];
    int32_t type;
    int32_t instance;
    EngineContext* context;  // the engine this module belongs to
};

struct ModuleLists {
    Module* head[kModuleTypeCount];
    int32_t active[kModuleTypeCount];
};

struct PlayList;  // a Sequencer entry: see core/play_list.h

// The one loaded display of a process.
struct Display {
    ModuleLists lists{};
    PaletteSettings palette{};
    int32_t clear_first = 0;
    char name[kPathBytes] = {};
    PlayList* play_list = nullptr;  // owned; set while a Sequencer entry is loaded
};

// What the modules being created see: the frame size, surface and palette of the run.
struct ModuleEnvironment {
    int32_t width = 0, height = 0;
    FrameSurface* surface = nullptr;
    PaletteObject* palette = nullptr;
};

// Allocates a zero-filled record, names it, binds the type's operations (not for PlugIn and
// Sequencer) and runs its controls definition. nullptr when allocation fails.
Module* CreateModule(EngineContext& ctx, const ModuleEnvironment& env, ModuleLists& lists, int32_t type,
                     int32_t instance);
// Appends a new module of type at the end of its list and marks the type active (also on failure).
Module* AppendModule(EngineContext& ctx, const ModuleEnvironment& env, ModuleLists& lists, int32_t type);
// Unlinks and releases the first module named name, then renumbers and renames every list.
void RemoveModule(ModuleLists& lists, const char* name);
void FreeType(ModuleLists& lists, int32_t type);
void FreeAllModules(ModuleLists& lists);
// "%s%lu" naming: the type name alone for instance 0.
void ModuleName(char (&out)[kModuleNameBytes], int32_t type, int32_t instance);
// Releases one record (and a plug-in's library). Entry operations are not called.
void ReleaseModuleRecord(Module* m);

// Process-wide hook for releasing plug-in libraries; set by the plug-in loader.
extern void (*g_release_plugin_library)(void* library);
// The plug-in loader's other hooks (plugins/ sits above the loaders, so it installs them at
// start-up): binding a PlugIn module from its "PluginPath" (1 bound, 0 not; unset: nothing binds)
// and keeping a library for one more module record that shares it (a copy of a module).
extern int32_t (*g_bind_plugin_module)(Module& m);
extern void (*g_retain_plugin_library)(void* library);
void RetainPluginLibrary(const Module& m);

}  // namespace mandra
