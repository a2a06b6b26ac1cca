/*
 * Loads libauraicon.so at run time and calls three functions looked up by name. Load has to come
 * first: without it Register and Unregister return -1 and SetPlayerWindow does nothing. The free
 * functions at the end each use a short-lived ShellExtension, whose destructor closes the library
 * again.
 */
#include "audiotap/listen/shell_extension.h"

#include <dlfcn.h>

#include "platform/registry_store.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

constexpr char kLibraryName[] = "libauraicon.so";
// The player's own classes for the types it plays.
constexpr const char* kOwnedExtensions[] = {".mp3", ".wav", ".pls", ".m3u"};
constexpr char kPlayerClassPrefix[] = "Auralith";

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

ShellExtension::~ShellExtension() {
    if (library_ != nullptr) dlclose(library_);
}

bool ShellExtension::Load(const std::string& executable_path, std::string* error) {
    // Two steps up from the program: "/opt/app/bin/mandra-listen" gives
    // "/opt/app/lib/libauraicon.so".
    const std::string beside = FolderOf(FolderOf(executable_path)) + "/lib/" + kLibraryName;
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols out of later lookups by others.
    library_ = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A name without a slash makes dlopen go through the loader's search path.
    if (library_ == nullptr) library_ = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        // Describes the latest failure, that of the second attempt, and may be null.
        const char* why = dlerror();
        *error = std::string("cannot load ") + kLibraryName + ": " + (why != nullptr ? why : "not found");
        return false;
    }
    register_ = reinterpret_cast<int32_t (*)()>(dlsym(library_, "DllRegisterServer"));
    unregister_ = reinterpret_cast<int32_t (*)()>(dlsym(library_, "DllUnregisterServer"));
    set_window_ = reinterpret_cast<int32_t (*)(uint32_t, uint32_t)>(dlsym(library_, "SetConsoleWindowHandleAndShellHook"));
    // All three are required, even by a caller that only registers.
    if (register_ == nullptr || unregister_ == nullptr || set_window_ == nullptr) {
        *error = beside + " lacks the registration or hook functions";
        dlclose(library_);
        // Keeps the destructor from closing the handle a second time.
        library_ = nullptr;
        return false;
    }
    return true;
}

int32_t ShellExtension::Register() { return register_ != nullptr ? register_() : -1; }
int32_t ShellExtension::Unregister() { return unregister_ != nullptr ? unregister_() : -1; }
void ShellExtension::SetPlayerWindow(uint32_t window, uint32_t hook) {
    if (set_window_ != nullptr) set_window_(window, hook);
}

bool ClaimMediaTypes(std::string* error) {
    for (const char* extension : kOwnedExtensions) {
        // Writes ".mp3" = "Auralith.mp3" and so on. Any result but 1 counts as failure and ends
        // the loop, with the earlier extensions already written.
        if (WriteRegString(kHiveClassesRoot, extension, "", std::string(kPlayerClassPrefix) + extension) != 1) {
            *error = "cannot write the store " + UserStore().path();
            return false;
        }
    }
    return true;
}

}  // namespace mandra

namespace mandra {

namespace {
// The literal does not fit a signed 32-bit value; the cast gives the negative number that
// Register's signed result can be compared with.
constexpr int32_t kApprovalNotWritten = static_cast<int32_t>(0x80040201);
}

bool RegisterShellExtension(const std::string& executable_path, bool default_player, std::string* error) {
    if (default_player && !ClaimMediaTypes(error)) return false;
    ShellExtension shell;
    if (!shell.Load(executable_path, error)) return false;
    const int32_t result = shell.Register();
    if (result == kApprovalNotWritten) {
        *error = "the icon handler could not be registered in " + UserStore().path();
        return false;
    }
    return result == 0;
}

bool UnregisterShellExtension(const std::string& executable_path, std::string* error) {
    ShellExtension shell;
    std::string why;
    // Load's message goes into a local and is dropped, leaving *error untouched. A library lacking
    // one of the functions also counts as nothing to undo.
    if (!shell.Load(executable_path, &why)) return true;
    if (shell.Unregister() != 0) {
        *error = "the icon handler could not be unregistered";
        return false;
    }
    return true;
}

}  // namespace mandra
