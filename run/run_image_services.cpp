/*
 * Connects the run to the import filters, the fault record and the pictures folder:
 * InstallImageServices hands over the callbacks, and RegisterOwnImportFilters enters the filter
 * library found relative to the executable.
 */
#include "run/run_image_services.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/image_services.h"
#include "platform/import_filters.h"
#include "store/paths.h"
#include "store/saver_key.h"

namespace mandra {

std::string ImageFilterLibraryPath() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    std::string folder(exe, static_cast<size_t>(n));
    // Keeps the final slash: "/opt/m/bin/mandra" becomes "/opt/m/bin/".
    folder.resize(folder.find_last_of('/') + 1);
    const std::string library = folder + "../lib/" + kImageFilterLibrary;
    char* resolved = realpath(library.c_str(), nullptr);
    // realpath fails when the file does not exist; the unresolved path is returned then. Otherwise
    // its buffer is malloc'ed and must be freed here.
    if (resolved == nullptr) return library;
    const std::string path = resolved;
    std::free(resolved);
    return path;
}

int32_t RegisterOwnImportFilters(bool force) {
    return RegisterImportFilters(UserStore(), ImageFilterLibraryPath(), force);
}

void InstallImageServices() {
    ImageServices s;
    s.import_picture = [](const std::string& file, DibPicture* out) {
        return ImportPicture(UserStore(), file, out, nullptr);
    };
    s.record_fault = [](const char* where) { WriteSaverString("Exception", where); };
    s.pictures_folder = [] { return PicturesFolder(); };
    SetImageServices(std::move(s));
}

}  // namespace mandra
