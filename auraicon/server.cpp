// The icon handler's class server: the class factory, the icon object and the exports.
#include <dlfcn.h>
#include <limits.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "auraicon/auraicon.h"
#include "auraicon/extract.h"
#include "auraicon/self_registration.h"
#include "auraicon/shell_hook.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

// Paths here may be longer than the 260 bytes of the shell this design comes from; names are
// kept up to the platform's path limit.
constexpr size_t kMaxFileNameBytes = PATH_MAX;

// Counts icon objects and factories together. Constructors and destructors change it, and
// DllCanUnloadNow reads it to tell whether the library is still in use.
std::atomic<uint32_t> g_live_objects{0};

// One object serves one file at a time: Load stores the name and Extract works from it, so Load
// has to come first. Without it the name is empty.
class IconObject final : public PersistFile, public ExtractIcon {
public:
    IconObject() { ++g_live_objects; }

    // Each of the two base classes has its own part of the object, so the pointer must come from
    // the matching cast. IUnknown always gets the PersistFile part, because callers compare that
    // pointer to see whether two interfaces belong to one object.
    HResult QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) return kE_POINTER;
        if (iid == kIID_IUnknown || iid == kIID_IPersist || iid == kIID_IPersistFile) {
            *object = static_cast<PersistFile*>(this);
        } else if (iid == kIID_IExtractIconA) {
            *object = static_cast<ExtractIcon*>(this);
        } else {
            *object = nullptr;
            return kE_NOINTERFACE;
        }
        AddRef();
        return kS_OK;
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override {
        // The count is copied first, because members may not be touched after the delete. The
        // private destructor makes this the way an object ends.
        const uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HResult GetClassID(Guid* class_id) override {
        if (class_id == nullptr) return kE_POINTER;
        *class_id = kIconHandlerClassId;
        return kS_OK;
    }
    HResult IsDirty() override { return kE_NOTIMPL; }
    HResult Load(const char* file_name, uint32_t mode) override {
        if (file_name == nullptr) return kE_POINTER;
        // Reads and keeps at most PATH_MAX - 1 bytes; a longer name is cut without an error.
        file_name_.assign(file_name, strnlen(file_name, kMaxFileNameBytes - 1));
        mode_ = mode;
        return kS_OK;
    }
    HResult Save(const char*, bool) override { return kE_NOTIMPL; }
    HResult SaveCompleted(const char*) override { return kE_NOTIMPL; }
    HResult GetCurFile(char**) override { return kE_NOTIMPL; }

    HResult GetIconLocation(uint32_t, char* location, uint32_t location_size, int32_t* index,
                            uint32_t* out_flags) override {
        // Gives no location on purpose: the flags say that it is not a file name, must not be
        // cached and differs for each file, which leads the shell to call Extract.
        if (location != nullptr && location_size > 0) location[0] = '\0';
        if (index != nullptr) *index = 0;
        if (out_flags != nullptr) *out_flags = kGIL_NOTFILENAME | kGIL_DONTCACHE | kGIL_PERINSTANCE;
        return kS_OK;
    }
    HResult Extract(const char*, uint32_t, IconImage* large, IconImage* small, uint32_t size) override {
        // The drawing runs inside Read because it needs the tree. The result is kS_OK whether or
        // not icons came out, so callers have to look at the images.
        UserStore().Read([&](const RegistryTree& tree) { ExtractFileIcons(tree, file_name_, size, large, small); });
        return kS_OK;
    }

private:
    ~IconObject() { --g_live_objects; }

    // Starts at 1, the creator's own reference, which the creator has to release.
    std::atomic<uint32_t> references_{1};
    std::string file_name_;
    uint32_t mode_ = 0;
};

class IconFactory final : public ClassFactory {
public:
    IconFactory() { ++g_live_objects; }

    HResult QueryInterface(const Guid& iid, void** object) override {
        if (object == nullptr) return kE_POINTER;
        if (iid != kIID_IUnknown && iid != kIID_IClassFactory) {
            *object = nullptr;
            return kE_NOINTERFACE;
        }
        *object = static_cast<ClassFactory*>(this);
        AddRef();
        return kS_OK;
    }
    uint32_t AddRef() override { return ++references_; }
    uint32_t Release() override {
        const uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HResult CreateInstance(Unknown* outer, const Guid& iid, void** object) override {
        // The output is cleared before the later checks, so on each of those failures the caller
        // finds null rather than a stale pointer.
        if (object == nullptr) return kE_POINTER;
        *object = nullptr;
        if (outer != nullptr) return kCLASS_E_NOAGGREGATION;
        auto* icon = new (std::nothrow) IconObject;
        if (icon == nullptr) return kE_OUTOFMEMORY;
        // On success the count goes from 1 to 2 and Release brings it back to 1, the caller's
        // reference. For an unknown interface it goes from 1 to 0, and the object is deleted at
        // once.
        const HResult result = icon->QueryInterface(iid, object);
        icon->Release();
        return result;
    }
    // No lock count is kept, so a client that wants the library to stay loaded must hold on to an
    // object or a factory.
    HResult LockServer(bool) override { return kE_NOTIMPL; }

private:
    ~IconFactory() { --g_live_objects; }

    std::atomic<uint32_t> references_{1};
};

}  // namespace

std::string GuidText(const Guid& g) {
    // The braced form takes 38 characters and a terminating zero, so 39 of the 40 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

uint32_t LiveObjectCount() { return g_live_objects.load(); }

std::string LibraryPath() {
    Dl_info info{};
    // Asks the loader which file holds this library's own function, which gives the library's path
    // rather than that of the host program.
    if (dladdr(reinterpret_cast<void*>(&DllGetClassObject), &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    // Resolves links and relative parts, which matters because the thumbnail program is searched
    // for relative to this path. If that fails, the loader's name is used as it stands.
    return realpath(info.dli_fname, resolved) != nullptr ? std::string(resolved) : std::string(info.dli_fname);
}

}  // namespace mandra

using namespace mandra;

extern "C" {

HResult DllGetClassObject(const Guid* class_id, const Guid* iid, void** object) {
    if (object == nullptr || class_id == nullptr || iid == nullptr) return kE_POINTER;
    *object = nullptr;
    if (!(*class_id == kIconHandlerClassId)) return kCLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) IconFactory;
    if (factory == nullptr) return kE_OUTOFMEMORY;
    // The same exchange of references as in CreateInstance: an unsupported interface leaves no
    // factory behind.
    const HResult result = factory->QueryInterface(*iid, object);
    factory->Release();
    return result;
}

HResult DllCanUnloadNow() { return LiveObjectCount() == 0 ? kS_OK : kS_FALSE; }

HResult DllRegisterServer() { return RegisterServer(LibraryPath()); }

HResult DllUnregisterServer() { return UnregisterServer(LibraryPath()); }

int32_t SetConsoleWindowHandleAndShellHook(uint32_t window, uint32_t hook) {
    StoreHookHandles(window, hook);
    return 0;
}

// C linkage keeps the exported name unmangled, so it can be looked up by name; the arguments pass
// through unchanged.
intptr_t ConsoleShellHookProc(int32_t code, uintptr_t wparam, intptr_t lparam) {
    return ShellHookProc(code, wparam, lparam);
}

}  // extern "C"
