/*
 * Finds plug-in libraries in the user's plug-in folder, loads the one a module names and fills the
 * module's ops with guarded wrappers. BindPlugIn loads the library, gives the module a counted
 * PlugInLibrary, looks up the exports, registers the callbacks and lets the library define its
 * controls. The ops are filled last, so a failure after loading leaves nothing callable. Later
 * calls go through CallEntry, which runs the library's code under RunGuarded and turns a fault
 * into an exception. Copies of a module share the record through RetainLibrary and ReleaseLibrary.
 */
#include "plugins/loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/context.h"
#include "core/module.h"
#include "mandra/plugin.h"
#include "plugins/callbacks.h"
#include "plugins/guard.h"
#include "store/paths.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

constexpr int32_t kStrengthSlot = MANDRA_STRENGTH_SLOT;
// Serves as a snprintf format with the export's name as its only argument, so it must keep exactly
// one %s.
constexpr const char* kMissingExportText =
    "This plug-in module does not export a required entry point.\n\nPlease inform the developer of this plug-in "
    "module that the'%s' entry point has not been properly exported.";

std::atomic<MissingExportReporter> g_reporter{nullptr};

// What a module's library field holds: the loaded library and its entry points. Shared by a
// module and the copies made of it; released when the last of them is.
struct PlugInLibrary {
    void* handle = nullptr;
    // Starts at 1 for the module that binds the library; RetainLibrary adds one for a copy.
    std::atomic<int32_t> holders{1};
    std::atomic<int32_t> faulted{0};  // its code faulted once: never called, never unloaded again
    PlugInCode code;
    EntryOp controls_definition = nullptr;
    EntryOp draw = nullptr;
    EntryOp allocate = nullptr;
    EntryOp initialize = nullptr;
    EntryOp free = nullptr;
    EntryOp about = nullptr;
};

// Only a plug-in module's library field may be read as a PlugInLibrary, so other types and a null
// module give null.
PlugInLibrary* LibraryOf(const Module* m) {
    return m != nullptr && m->type == kTypePlugIn ? static_cast<PlugInLibrary*>(m->library) : nullptr;
}

// RunGuarded takes a function over one void pointer, so an entry point's argument and result
// travel in this record.
struct EntryCall {
    EntryOp op;
    Module* module;
    int32_t result;
};
void RunEntry(void* p) {
    auto* c = static_cast<EntryCall*>(p);
    c->result = c->op(c->module);
}

const std::atomic<int32_t>* RunningFlagOf(const Module* m) {
    return m->context != nullptr ? m->context->running.load(std::memory_order_relaxed) : nullptr;
}

// A guarded call of one of the library's entry points. A fault ends in PlugInFault, which the
// thread's own fault handler records; the library is not called again.
int32_t CallEntry(Module* m, EntryOp PlugInLibrary::*which) {
    PlugInLibrary* lib = LibraryOf(m);
    // No library, an entry point that was not found and a library that faulted earlier all give 0
    // without a call.
    if (lib == nullptr || lib->*which == nullptr || lib->faulted.load() != 0) return 0;
    EntryCall call{lib->*which, m, 0};
    const GuardOutcome o = RunGuarded(RunEntry, &call, &lib->code, RunningFlagOf(m));
    if (o.end != CallEnd::Returned) {
        // Marked before the throw and in the shared record, so that copies of the module stop
        // calling the library too.
        lib->faulted.store(1);
        throw PlugInFault(o);
    }
    return call.result;
}

// The ops are plain functions over a module, so each entry point needs a wrapper of its own to
// tell CallEntry which member to use.
int32_t GuardedControls(Module* m) { return CallEntry(m, &PlugInLibrary::controls_definition); }
int32_t GuardedDraw(Module* m) { return CallEntry(m, &PlugInLibrary::draw); }
int32_t GuardedAllocate(Module* m) { return CallEntry(m, &PlugInLibrary::allocate); }
int32_t GuardedInitialize(Module* m) { return CallEntry(m, &PlugInLibrary::initialize); }
int32_t GuardedFree(Module* m) { return CallEntry(m, &PlugInLibrary::free); }
int32_t GuardedAbout(Module* m) { return CallEntry(m, &PlugInLibrary::about); }

struct OpenCall {
    const char* path;
    void* handle;
};
void RunOpen(void* p) {
    auto* c = static_cast<OpenCall*>(p);
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a frame.
    // RTLD_LOCAL keeps libraries apart that export the same names, such as DoDrawFrame.
    c->handle = dlopen(c->path, RTLD_NOW | RTLD_LOCAL);
}
void RunClose(void* p) { dlclose(p); }

void ReleaseLibrary(void* p) {
    auto* lib = static_cast<PlugInLibrary*>(p);
    // fetch_sub gives the count before the step: with two holders the first release sees 2 and
    // returns, the second sees 1 and goes on to unload.
    if (lib == nullptr || lib->holders.fetch_sub(1) != 1) return;
    // A library whose code faulted may be in any state: it stays mapped until the process ends.
    if (lib->handle != nullptr && lib->faulted.load() == 0) RunGuarded(RunClose, lib->handle, nullptr, nullptr);
    // The record goes even when the library stays mapped.
    delete lib;
}

void RetainLibrary(void* p) {
    if (auto* lib = static_cast<PlugInLibrary*>(p)) lib->holders.fetch_add(1);
}

int32_t BindHook(Module& m) { return BindPlugIn(&m); }

// "PluginPath" names a file of the plug-in folder: a display file (which users exchange) must
// not make the saver load a library from anywhere else.
bool PlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool HasSoExtension(const char* name) {
    const size_t n = std::strlen(name);
    // The length test refuses a bare ".so"; "a.so" and "A.SO" both pass.
    return n > 3 && strcasecmp(name + n - 3, ".so") == 0;
}

bool IsFile(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts, while a folder named "x.so"
    // does not.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first look at a plug-in folder that does not exist yet makes it and puts the program's
// example plug-ins in it.
void PrepareFolder(const std::string& folder) {
    struct stat st;
    // Whatever already exists under this name is left alone, so examples the user has deleted are
    // not put back.
    if (stat(folder.c_str(), &st) == 0) return;
    if (!MakeFolders(folder)) return;
    std::error_code ec;
    const std::string shipped = ShippedPlugInFolder();
    for (const auto& entry : std::filesystem::directory_iterator(shipped, ec)) {
        if (!entry.is_regular_file(ec) || !HasSoExtension(entry.path().filename().c_str())) continue;
        // Through a temporary name, so that another process never loads half a copy.
        const std::filesystem::path target = std::filesystem::path(folder) / entry.path().filename();
        // The process id keeps two processes from writing the same temporary file. A name such as
        // "a.so.part41" does not end in ".so", so ListPlugInFiles passes over it.
        const std::filesystem::path part = target.string() + ".part" + std::to_string(getpid());
        if (std::filesystem::copy_file(entry.path(), part, std::filesystem::copy_options::overwrite_existing, ec) &&
            !std::filesystem::exists(target, ec)) {
            // Both names lie in the same folder, so the rename makes the complete file appear in
            // one step.
            std::filesystem::rename(part, target, ec);
        }
        // After a successful rename there is nothing left to remove; otherwise this clears the
        // leftover copy.
        std::filesystem::remove(part, ec);
    }
}

// Returns 0 so that a caller can record the reason and leave in one statement.
int32_t Fail(std::string* why, const std::string& reason) {
    if (why != nullptr) *why = reason;
    return 0;
}

// Export lookups of one binding: the first missing one is reported and named in why.
void* Require(void* handle, const char* name, std::string* why) {
    void* p = RequireExport(handle, name);
    if (p == nullptr && why != nullptr) *why = std::string("does not export \"") + name + "\"";
    return p;
}

struct RegisterCall {
    void* export_address;
};
void RunRegister(void* p) {
    auto* c = static_cast<RegisterCall*>(p);
    // The arguments are matched by position alone: the cast hides any disagreement with the
    // library's own declaration, so their order must stay as plug-ins expect it.
    reinterpret_cast<RegisterCallbacksExport>(c->export_address)(
        PlugInIsRunning, PlugInDefineControl, PlugInSlotChangesPerFrame, PlugInSlotEvaluateInt, PlugInSlotEvaluate,
        PlugInSettleControls, PlugInSlotValue, PlugInSurfaceOf, PlugInWidthOf, PlugInHeightOf, PlugInIndexColour);
}

std::string Faulted(const char* during, const GuardOutcome& o) {
    return std::string(DescribeOutcome(o)) + " in " + during;
}

}  // namespace

// Goes two levels up from the executable: /opt/m/bin/mandra gives /opt/m/lib/mandra/plugins. Empty
// when the link cannot be read.
std::string ShippedPlugInFolder() {
    char self[4096];
    // readlink writes no terminator, hence the byte held back here and the zero stored below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    return (std::filesystem::path(self).parent_path().parent_path() / "lib" / "mandra" / "plugins").string();
}

std::string PlugInFolder() {
    std::string folder;
    if (!ReadSaverString("PlugInDir", &folder, kPlugInDirBytes) || folder.empty()) folder = DefaultPluginFolder();
    folder = ExpandHome(folder);
    PrepareFolder(folder);
    return folder;
}

void PreparePlugInsOnFirstRun() {
    // Called for its side effect of making and filling the folder; the path is not needed.
    if (!SaverKeyExists()) PlugInFolder();
}

int32_t ListPlugInFiles(const std::function<void(int32_t id, const std::string& name)>& append) {
    const std::string folder = PlugInFolder();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int32_t count = 0;
    while (const dirent* e = readdir(dir)) {
        // Ids count accepted files only, so they have no gaps. They follow readdir's order and
        // hold for this pass, not for a later one. Without append the files are merely counted.
        if (!HasSoExtension(e->d_name) || !IsFile(folder + "/" + e->d_name)) continue;
        if (append) append(kFirstPlugInMenuId + count, e->d_name);
        ++count;
    }
    closedir(dir);
    return count;
}

void SetMissingExportReporter(MissingExportReporter reporter) { g_reporter.store(reporter); }

void* RequireExport(void* library, const char* name) {
    void* p = library != nullptr ? dlsym(library, name) : nullptr;
    if (p != nullptr) return p;
    // The reporter is loaded once into a local, so that clearing it from another thread cannot
    // turn it null between the test and the call.
    if (MissingExportReporter report = g_reporter.load()) {
        char text[512];
        std::snprintf(text, sizeof text, kMissingExportText, name);
        report(kInvalidPlugInCaption, text);
    }
    return nullptr;
}

int32_t BindPlugIn(Module* module) { return BindPlugIn(module, nullptr); }

int32_t BindPlugIn(Module* m, std::string* why) {
    if (m == nullptr) return Fail(why, "no module");
    // strnlen bounds the read in case the name fills the whole array without a terminator.
    const std::string file(m->plugin_path, strnlen(m->plugin_path, sizeof m->plugin_path));
    if (file.empty()) return Fail(why, "no plug-in file named");
    m->ops = ModuleOps{};  // until this binding succeeds the module has no entry operations
    if (!PlainFileName(file)) return Fail(why, "\"" + file + "\" is not a file name");

    const std::string path = PlugInFolder() + "/" + file;
    OpenCall open{path.c_str(), nullptr};
    // Loading already runs the library's initializers, so it is guarded as well. Its code range is
    // not known yet, so none is passed.
    const GuardOutcome loaded = RunGuarded(RunOpen, &open, nullptr, nullptr);
    if (loaded.end != CallEnd::Returned) return Fail(why, Faulted("its start-up", loaded));
    if (open.handle == nullptr) {
        const char* error = dlerror();
        return Fail(why, std::string("cannot be loaded: ") + (error != nullptr ? error : path));
    }
    auto* lib = new PlugInLibrary;
    lib->handle = open.handle;
    FindPlugInCode(lib->handle, &lib->code);
    // The new handle first: the earlier one may share the same mapping, which then stays.
    void* earlier = m->library;
    m->library = lib;
    ReleaseLibrary(earlier);

    // The module holds the library by now, so the failures from here on return without closing it.
    // It stays until the module releases it, and the ops are still empty.
    if ((lib->draw = reinterpret_cast<EntryOp>(Require(lib->handle, "DoDrawFrame", why))) == nullptr) return 0;
    if ((lib->allocate = reinterpret_cast<EntryOp>(Require(lib->handle, "DoPreInitialize", why))) == nullptr) return 0;
    if ((lib->initialize = reinterpret_cast<EntryOp>(Require(lib->handle, "DoInitialize", why))) == nullptr) return 0;
    if ((lib->free = reinterpret_cast<EntryOp>(Require(lib->handle, "DoClose", why))) == nullptr) return 0;
    // The one optional entry point: plain dlsym, so its absence is neither reported nor a failure.
    lib->about = reinterpret_cast<EntryOp>(dlsym(lib->handle, "DoAbout"));

    // The callbacks must be in place before DoPreInitializeControls runs, since
    // PlugInDefineControl is one of them.
    RegisterCall reg{Require(lib->handle, "RegisterCallbacks", why)};
    if (reg.export_address == nullptr) return 0;
    const GuardOutcome registered = RunGuarded(RunRegister, &reg, &lib->code, RunningFlagOf(m));
    if (registered.end != CallEnd::Returned) {
        lib->faulted.store(1);
        return Fail(why, Faulted("RegisterCallbacks", registered));
    }
    lib->controls_definition = reinterpret_cast<EntryOp>(Require(lib->handle, "DoPreInitializeControls", why));
    if (lib->controls_definition == nullptr) return 0;

    // A module bound a second time must not keep controls of its earlier library.
    for (Control& c : m->controls) c.defined = 0;
    EntryCall define{lib->controls_definition, m, 0};
    // Run directly instead of through CallEntry, so that a fault becomes a failed binding with a
    // reason and not an exception.
    const GuardOutcome defined = RunGuarded(RunEntry, &define, &lib->code, RunningFlagOf(m));
    if (defined.end != CallEnd::Returned) {
        lib->faulted.store(1);
        // Drops the controls the library had defined before it faulted.
        for (Control& c : m->controls) c.defined = 0;
        return Fail(why, Faulted("DoPreInitializeControls", defined));
    }
    // Comes after the library's own definitions, so the loader has the last word on this slot.
    DefineControl(*m, kStrengthSlot, kStrengthSlot, "Strength", -10, 10, -10, 10, 1, kSourceSet, 10, 1);

    m->ops.controls_definition = GuardedControls;
    m->ops.draw = GuardedDraw;
    m->ops.allocate = GuardedAllocate;
    m->ops.initialize = GuardedInitialize;
    m->ops.free = GuardedFree;
    m->ops.about = lib->about != nullptr ? GuardedAbout : nullptr;
    // The caller's string may hold an older text, and success must not leave one.
    if (why != nullptr) why->clear();
    return 1;
}

void* PlugInHandleOf(const Module& m) {
    // The handle is there for a half-bound module too, because the library is stored before its
    // exports are looked up.
    const PlugInLibrary* lib = LibraryOf(&m);
    return lib != nullptr ? lib->handle : nullptr;
}

void InstallPlugInLoader() {
    // Also keeps the program linked to the drawing library, which plug-ins then find loaded.
    if (mandra_plugin_api_version() != MANDRA_PLUGIN_API_VERSION) return;
    // On a version mismatch the function has already returned and none of the three hooks is set.
    // Calling it again stores the same functions and changes nothing.
    g_release_plugin_library = ReleaseLibrary;
    g_retain_plugin_library = RetainLibrary;
    g_bind_plugin_module = BindHook;
}

}  // namespace mandra
