/*
 * Turns a picture path, the registered import filters and a candidate file into plain values that
 * a file dialog can show. The one piece of shared state is a remembered folder behind a mutex:
 * AcceptChosenFile writes it and ChooserStartFor reads it when the dialog next opens. A preview is
 * decoded before its text is made, because the text is formatted from the decoded picture.
 */
#include "platform/image_chooser.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "platform/import_filters.h"

namespace mandra {

namespace {

// A function-local static is built on first use, so neither the lock nor the folder depends on the
// order in which globals are initialised.
std::mutex& FolderLock() {
    static std::mutex lock;
    return lock;
}
std::string& Folder() {
    static std::string folder;
    return folder;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string RememberedPictureFolder() {
    std::lock_guard<std::mutex> hold(FolderLock());
    return Folder();
}

void SetRememberedPictureFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(FolderLock());
    Folder() = folder;
}

ChooserStart ChooserStartFor(const std::string& path, const std::string& default_folder) {
    ChooserStart start;
    start.folder = RememberedPictureFolder();
    if (start.folder.empty()) start.folder = default_folder;
    if (IsFolder(path)) {
        start.folder = path;
    } else {
        start.file_name = path;
    }
    return start;
}

std::vector<ChooserFileType> ChooserFileTypes(RegistryStore& store) {
    std::vector<ChooserFileType> types;
    std::string graphics = "*.bmp;*.dib;*.rle;";
    ImportFilterEntry e;
    uint32_t i = 0;
    for (; EnumImportFilters(store, i, &e); ++i) {
        // With filters for "png" and "gif" the list becomes "*.bmp;*.dib;*.rle;*.png;*.gif;", with
        // the last separator kept.
        graphics += "*." + e.extensions.substr(0, kChooserExtensionChars) + ";";
    }
    if (i > 0) types.push_back({"Graphics files", graphics});
    types.push_back({"Bitmaps (*.bmp,*.dib,*.rle)", "*.BMP;*.DIB;*.RLE"});
    types.push_back({"Animations (*.1)", "*.1"});
    types.push_back({"All files (*.*)", " *.*"});
    return types;
}

std::string PictureInfoText(const DibPicture& picture) {
    char text[64];
    // A 640 by 480 picture with 1 plane of 24 bits gives "640x480x24bpp".
    std::snprintf(text, sizeof text, "%lux%lux%lubpp", static_cast<unsigned long>(picture.width),
                  static_cast<unsigned long>(picture.height),
                  static_cast<unsigned long>(picture.planes) * static_cast<unsigned long>(picture.bits_per_pixel));
    return text;
}

bool LoadPreviewPicture(RegistryStore& store, const std::string& file, DibPicture* out, std::string* info) {
    info->clear();
    if (!IsFile(file)) return false;
    // The bitmap reader runs only after the import fails, so a filter registered for "bmp" takes
    // precedence.
    if (!ImportPicture(store, file, out, nullptr) && !ReadBitmapFile(file, out, nullptr)) return false;
    *info = PictureInfoText(*out);
    return true;
}

void AcceptChosenFile(const std::string& chosen, std::string* path) {
    *path = chosen;
    const size_t slash = chosen.find_last_of('/');
    SetRememberedPictureFolder(slash == std::string::npos ? std::string() : chosen.substr(0, slash));
}

}  // namespace mandra
