// The graphics import filters: the list in the store, finding the filter for a file, calling it
// (include/mandra/imgfilter.h) and finding the picture in the metafile it returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dib_reader.h"

namespace mandra {

class RegistryStore;

// Under HKEY_LOCAL_MACHINE: one subkey per filter with "Name", "Extensions" and "Path".
constexpr char kImportFilterKey[] = "SOFTWARE\\Microsoft\\Shared Tools\\Graphics Filters\\Import";
constexpr size_t kFilterKeyNameChars = 80;
constexpr size_t kFilterExtensionChars = 40;
constexpr size_t kFilterPathChars = 127;  // a 128-byte buffer
constexpr char kShowProgressDialog[] = "ShowProgressDialog";
constexpr size_t kShowProgressChars = 31;
// Libraries tried when no registered filter reads ".jpg" or ".pcx".
constexpr char kFallbackJpegFilter[] = "JPEGIM32.FLT";
constexpr char kFallbackPcxFilter[] = "PCXIMP32.FLT";

struct ImportFilterEntry {
    std::string key;         // the subkey's name (at most 80 characters)
    std::string name;        // "Name"
    std::string extensions;  // "Extensions", without a dot (at most 40 characters are read)
    std::string path;        // "Path"
};

// The index-th filter of the list, counting from 0; false when there is none.
bool EnumImportFilters(RegistryStore& store, uint32_t index, ImportFilterEntry* out);

// The extension of a file name: from the last "." after the last "/", "\" or space; ".jpeg"
// (any case) counts as ".jpg". Empty when there is none.
std::string FilterExtension(const std::string& file);
// The filter library for a file: the first registered filter for its extension whose "Path"
// names an existing file, else the fallback for ".jpg" and ".pcx". *key is the subkey's name
// ("" for a fallback). False when there is none.
bool FindImportFilter(RegistryStore& store, const std::string& file, std::string* library, std::string* key);

// The first bitmap record of a metafile held in a memory block of size bytes: *dib points at the
// packed bitmap inside the block and *dib_bytes is what is left of its record. The walk stops at
// the metafile's own size, the block's end, or a record that does not fit. False when no bitmap
// record is found.
bool FindMetafileBitmap(const uint8_t* block, size_t size, const uint8_t** dib, size_t* dib_bytes);

// An imported picture: the packed bitmap inside the metafile the filter returned, which stays
// alive until ReleaseImport.
struct ImportedPicture {
    void* metafile = nullptr;
    const uint8_t* dib = nullptr;
    size_t dib_bytes = 0;
};

// Loads the filter for the file, calls it and finds its picture. The filter's
// "ShowProgressDialog" option is "No" during the call and restored after it; the library is
// unloaded before returning in every case. False with the reason when anything fails.
bool ImportWithFilter(RegistryStore& store, const std::string& file, ImportedPicture* out, std::string* reason);
void ReleaseImport(ImportedPicture* picture);

// ImportWithFilter followed by reading its bitmap into a picture of its own depth.
bool ImportPicture(RegistryStore& store, const std::string& file, DibPicture* out, std::string* reason);

// The formats our own filter library reads, one subkey each.
struct OwnFilterFormat {
    const char* key;
    const char* name;
    const char* extension;
};
extern const OwnFilterFormat kOwnFilterFormats[];
extern const size_t kOwnFilterFormatCount;
// Registers our filter library for each of its formats when the list is empty (or always with
// force). Returns the number of filters written; 0 when the list was not empty or the library
// does not exist.
int32_t RegisterImportFilters(RegistryStore& store, const std::string& library, bool force);

}  // namespace mandra
