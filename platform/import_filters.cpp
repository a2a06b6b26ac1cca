/*
 * Finds a filter library for a picture file through the registry, has it convert the file to a
 * metafile and takes the packed bitmap out of that. ImportPicture runs the full path:
 * ImportWithFilter looks up, loads and calls the library, FindMetafileBitmap walks the returned
 * records, ParsePackedDib reads the bitmap, and ReleaseImport frees the block the bitmap lay in.
 * The registry is also written during an import, when the progress option is overridden and then
 * put back. RegisterImportFilters fills the same list that EnumImportFilters reads.
 */
#include "platform/import_filters.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "mandra/imgfilter.h"
#include "platform/registry_store.h"

namespace mandra {

namespace {

constexpr size_t kMetaHeaderBytes = 18;
constexpr size_t kRecordHeaderBytes = 6;  // size in words (32 bits), function (16 bits)

std::string KeyOf(const std::string& sub) { return std::string(kImportFilterKey) + "\\" + sub; }
std::string OptionsKeyOf(const std::string& sub) { return KeyOf(sub) + "\\Options"; }

// A string value as text (up to its first zero), at most max characters; "" when absent.
std::string ReadText(RegistryStore& store, const std::string& key, const char* name, size_t max) {
    RegValue v;
    if (store.QueryValue(kHiveLocalMachine, key, name, &v) != kRegOk || v.type != kRegString) return {};
    std::string text(v.data.begin(), v.data.end());
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    if (text.size() > max) text.resize(max);
    return text;
}

// Unlike ReadText, this tells a missing option from an empty one, which ProgressOptionOff needs to
// choose between rewriting the value and deleting it.
bool ReadOption(RegistryStore& store, const std::string& key, std::string* out) {
    RegValue v;
    if (store.QueryValue(kHiveLocalMachine, OptionsKeyOf(key), kShowProgressDialog, &v) != kRegOk ||
        v.type != kRegString) {
        return false;
    }
    out->assign(v.data.begin(), v.data.end());
    const size_t zero = out->find('\0');
    if (zero != std::string::npos) out->resize(zero);
    if (out->size() > kShowProgressChars) out->resize(kShowProgressChars);
    return true;
}

// The terminating zero is stored with the text; the readers above cut it off again.
void WriteOption(RegistryStore& store, const std::string& key, const std::string& text) {
    const std::string options = OptionsKeyOf(key);
    store.CreateKey(kHiveLocalMachine, options);
    store.SetValue(kHiveLocalMachine, options, kShowProgressDialog, kRegString, text.c_str(), text.size() + 1);
}

// Sets the option to "No" for one import and puts back what was there (or nothing) after it.
class ProgressOptionOff {
public:
    ProgressOptionOff(RegistryStore& store, std::string key) : store_(store), key_(std::move(key)) {
        // An empty key stands for a fallback library, which has no registry entry and so no option
        // to override.
        if (key_.empty()) return;
        had_ = ReadOption(store_, key_, &saved_);
        WriteOption(store_, key_, "No");
    }
    ~ProgressOptionOff() { Restore(); }
    // Clearing key_ at the end makes a second call do nothing. The destructor can therefore follow
    // an explicit Restore, and an early return still puts the option back.
    void Restore() {
        if (key_.empty()) return;
        if (had_) {
            WriteOption(store_, key_, saved_);
        } else {
            store_.DeleteValue(kHiveLocalMachine, OptionsKeyOf(key_), kShowProgressDialog);
        }
        key_.clear();
    }

private:
    RegistryStore& store_;
    std::string key_;
    std::string saved_;
    bool had_ = false;
};

bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Fail(std::string* reason, const char* text) {
    if (reason != nullptr) *reason = text;
    return false;
}

// Assembles a little-endian value byte by byte, so p needs no alignment and the host's byte order
// does not matter.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The offset counts from the start of the record, its 6-byte header included: 28 is that header
// plus 22 bytes of parameters. 0 marks a record that is not one of the four bitmap kinds.
size_t BitmapOffset(uint16_t function) {
    switch (function) {
        case MANDRA_META_DIBBITBLT: return 22;
        case MANDRA_META_DIBSTRETCHBLT: return 26;
        case MANDRA_META_SETDIBTODEV: return 24;
        case MANDRA_META_STRETCHDIB: return 28;
        default: return 0;
    }
}

template <typename Fn>
Fn FindExport(void* library, const char* name, const char* decorated) {
    // Null comes back when neither spelling is exported, so callers test the result before using
    // it.
    void* f = dlsym(library, name);
    if (f == nullptr) f = dlsym(library, decorated);
    return reinterpret_cast<Fn>(f);
}

}  // namespace

bool EnumImportFilters(RegistryStore& store, uint32_t index, ImportFilterEntry* out) {
    std::string sub;
    if (store.EnumKey(kHiveLocalMachine, kImportFilterKey, index, &sub) != kRegOk) return false;
    if (sub.size() > kFilterKeyNameChars) sub.resize(kFilterKeyNameChars);
    const std::string key = KeyOf(sub);
    out->key = sub;
    out->name = ReadText(store, key, "Name", kRegMaxValueBytes);
    out->extensions = ReadText(store, key, "Extensions", kFilterExtensionChars);
    out->path = ReadText(store, key, "Path", kRegMaxValueBytes);
    return true;
}

std::string FilterExtension(const std::string& file) {
    const size_t sep = file.find_last_of("/\\ ");
    const size_t dot = file.find_last_of('.');
    // A dot before the last separator belongs to a folder or an earlier word: "a.b/c" has no
    // extension, while "a/b.c.PNG" gives ".PNG" with its case kept.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
    std::string ext = file.substr(dot);
    if (strcasecmp(ext.c_str(), ".jpeg") == 0) ext = ".jpg";
    return ext;
}

bool FindImportFilter(RegistryStore& store, const std::string& file, std::string* library, std::string* key) {
    library->clear();
    key->clear();
    const std::string ext = FilterExtension(file);
    const std::string bare = ext.empty() ? ext : ext.substr(1);
    ImportFilterEntry e;
    for (uint32_t i = 0; EnumImportFilters(store, i, &e); ++i) {
        // The whole value is compared, so an entry holding "tif" does not serve a ".tiff" file.
        if (strcasecmp(e.extensions.c_str(), bare.c_str()) != 0) continue;
        // A path cut to the buffer could name another file; a too-long one names none.
        if (!e.path.empty() && e.path.size() <= kFilterPathChars && IsFile(e.path)) {
            *library = e.path;
            *key = e.key;
            return true;
        }
        // Only the first entry with a matching extension is considered. When its path is unusable,
        // later entries for that extension are not tried and just the fallbacks below remain.
        break;
    }
    // The fallbacks are bare names without a slash, so dlopen looks for them on its search path;
    // success here does not mean that the library exists.
    if (strcasecmp(ext.c_str(), ".jpg") == 0) {
        *library = kFallbackJpegFilter;
    } else if (strcasecmp(ext.c_str(), ".pcx") == 0) {
        *library = kFallbackPcxFilter;
    }
    return !library->empty();
}

bool FindMetafileBitmap(const uint8_t* block, size_t size, const uint8_t** dib, size_t* dib_bytes) {
    if (block == nullptr || size < kMetaHeaderBytes) return false;
    // Metafile sizes count 16-bit words, hence the doubling: a header of 9 words starts the walk
    // at byte 18.
    const size_t header_bytes = static_cast<size_t>(block[2] | (block[3] << 8)) * 2;
    // Widened to 64 bits before doubling, so a large word count cannot wrap round to a small size.
    const uint64_t total_bytes = static_cast<uint64_t>(U32(block + 6)) * 2;
    const size_t end = total_bytes < size ? static_cast<size_t>(total_bytes) : size;
    size_t at = header_bytes;
    while (at < end && end - at >= kRecordHeaderBytes) {
        const uint64_t record_bytes = static_cast<uint64_t>(U32(block + at)) * 2;
        const uint16_t function = static_cast<uint16_t>(block[at + 4] | (block[at + 5] << 8));
        // A record size of 0 would keep the walk in place for ever, and one past the end would
        // lead outside the block. The subtraction cannot wrap, because the loop condition
        // guarantees at < end.
        if (record_bytes < kRecordHeaderBytes || record_bytes > end - at) return false;
        const size_t offset = BitmapOffset(function);
        if (offset != 0) {
            // At least one byte must follow the parameters, otherwise *dib would point past the
            // record.
            if (offset >= record_bytes) return false;
            *dib = block + at + offset;
            *dib_bytes = static_cast<size_t>(record_bytes) - offset;
            return true;
        }
        if (function == 0) return false;  // the end record
        at += static_cast<size_t>(record_bytes);
    }
    return false;
}

bool ImportWithFilter(RegistryStore& store, const std::string& file, ImportedPicture* out, std::string* reason) {
    *out = ImportedPicture{};
    std::string library_path, key;
    if (!FindImportFilter(store, file, &library_path, &key) || library_path.empty()) {
        return Fail(reason, "no import filter for this file");
    }
    // The memcpy into full_name below copies size() + 1 bytes and relies on this limit to leave
    // room for the terminator.
    if (file.size() >= MANDRA_FILTER_NAME_BYTES) return Fail(reason, "file name too long for the filter");
    // A filter opens the file itself: a pipe or a device named like a picture would stall it.
    if (!IsFile(file)) return Fail(reason, "not a regular file");
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a call, and
    // RTLD_LOCAL keeps the filter's symbols from serving libraries loaded later.
    void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return Fail(reason, "the import filter cannot be loaded");
    // Declared before the option guard, so it is destroyed after it. On every return from here on
    // the option is restored first, then the preferences are freed, and the library is closed
    // last.
    struct Unload {
        void* lib;
        void* prefs = nullptr;
        ~Unload() {
            std::free(prefs);
            dlclose(lib);
        }
    } unload{library};

    auto info = FindExport<MandraGetFilterInfoFn>(library, "GetFilterInfo", "GetFilterInfo@16");
    auto import = FindExport<MandraImportGrFn>(library, "ImportGr", "ImportGr@16");
    if (import == nullptr) return Fail(reason, "the import filter has no ImportGr");

    // Set before GetFilterInfo is called, so that both calls into the library run with the option
    // off.
    ProgressOptionOff option(store, key);
    // This export is optional: without it prefs stays null and ImportGr receives that null.
    if (info != nullptr) {
        char ini[1] = {'\0'};
        if (info(MANDRA_FILTER_VERSION, ini, &unload.prefs, MANDRA_FILTER_INFO_FLAGS) != 2) {
            return Fail(reason, "the import filter's GetFilterInfo did not answer 2");
        }
    }
    MandraFileSpec spec;
    std::memset(&spec, 0, sizeof spec);
    std::memcpy(spec.full_name, file.c_str(), file.size() + 1);
    MandraPictInfo picture;
    // Zeroing makes metafile null unless the filter sets it, which the checks after the call
    // depend on.
    std::memset(&picture, 0, sizeof picture);
    const int16_t result = import(nullptr, &spec, &picture, unload.prefs);
    option.Restore();
    if (result != 0) {
        // A filter may report failure after storing a block; free accepts null when it stored
        // none.
        std::free(picture.metafile);
        return Fail(reason, "the import filter failed");
    }
    if (picture.metafile == nullptr) return Fail(reason, "the import filter returned no metafile");
    const uint8_t* block = static_cast<const uint8_t*>(picture.metafile);
    // Both malloc_usable_size and free require a block from this process's malloc. The usable size
    // can exceed what was requested, which is why the walk is also bounded by the size in the
    // metafile header.
    if (!FindMetafileBitmap(block, malloc_usable_size(picture.metafile), &out->dib, &out->dib_bytes)) {
        std::free(picture.metafile);
        *out = ImportedPicture{};
        return Fail(reason, "the metafile holds no bitmap");
    }
    // Ownership passes to the caller only on success; dib points into this block and is valid only
    // until it is freed.
    out->metafile = picture.metafile;
    return true;
}

void ReleaseImport(ImportedPicture* picture) {
    if (picture == nullptr) return;
    // The reset that follows leaves a null pointer behind, so releasing the same picture twice is
    // harmless.
    std::free(picture->metafile);
    *picture = ImportedPicture{};
}

bool ImportPicture(RegistryStore& store, const std::string& file, DibPicture* out, std::string* reason) {
    ImportedPicture imported;
    if (!ImportWithFilter(store, file, &imported, reason)) return false;
    // The bitmap lies inside the imported block, so parsing has to finish before the release.
    const bool ok = ParsePackedDib(imported.dib, imported.dib_bytes, out, reason);
    ReleaseImport(&imported);
    return ok;
}

const OwnFilterFormat kOwnFilterFormats[] = {
    {"MANDRA_PNG", "Portable Network Graphics", "png"},
    {"MANDRA_JPEG", "JPEG File Interchange Format", "jpg"},
    {"MANDRA_GIF", "Graphics Interchange Format", "gif"},
    {"MANDRA_TGA", "Truevision Targa", "tga"},
    {"MANDRA_TIF", "Tagged Image File Format", "tif"},
    {"MANDRA_TIFF", "Tagged Image File Format", "tiff"},
    {"MANDRA_WEBP", "WebP", "webp"},
    {"MANDRA_PCX", "PC Paintbrush", "pcx"},
    {"MANDRA_LBM", "Interleaved Bitmap", "lbm"},
    {"MANDRA_PNM", "Portable Anymap", "pnm"},
    {"MANDRA_PPM", "Portable Pixmap", "ppm"},
    {"MANDRA_PGM", "Portable Graymap", "pgm"},
    {"MANDRA_PBM", "Portable Bitmap", "pbm"},
    {"MANDRA_XPM", "X PixMap", "xpm"},
    {"MANDRA_XCF", "GIMP Image", "xcf"},
    {"MANDRA_QOI", "Quite OK Image", "qoi"},
    {"MANDRA_ICO", "Windows Icon", "ico"},
    {"MANDRA_CUR", "Windows Cursor", "cur"},
    {"MANDRA_SVG", "Scalable Vector Graphics", "svg"},
};
// Taken from the array itself, so a new row is registered without changing a count.
const size_t kOwnFilterFormatCount = sizeof kOwnFilterFormats / sizeof kOwnFilterFormats[0];

int32_t RegisterImportFilters(RegistryStore& store, const std::string& library, bool force) {
    if (!IsFile(library)) return 0;
    ImportFilterEntry first;
    // Probing index 0 is enough, since a single entry already means the list is not empty.
    if (!force && EnumImportFilters(store, 0, &first)) return 0;
    int32_t written = 0;
    store.Update([&](RegistryTree& tree) {
        // Starting from zero inside the callback keeps the count right even if Update runs it more
        // than once.
        written = 0;
        for (size_t i = 0; i < kOwnFilterFormatCount; ++i) {
            const OwnFilterFormat& f = kOwnFilterFormats[i];
            const std::string key = KeyOf(f.key);
            if (tree.CreateKey(kHiveLocalMachine, key) != kRegOk) continue;
            auto set = [&](const char* name, const std::string& text) {
                return tree.SetValue(kHiveLocalMachine, key, name, kRegString, text.c_str(), text.size() + 1) == kRegOk;
            };
            // A format counts only when all three values were stored; the first failure skips the
            // rest of that format, and the loop goes on with the next.
            if (set("Name", f.name) && set("Extensions", f.extension) && set("Path", library)) ++written;
        }
        return true;
    });
    return written;
}

}  // namespace mandra
