// Which icons a file gets: the icon configuration of its type in the store, else the library's own.
#pragma once
#include <cstdint>
#include <string>

#include "auraicon/com_types.h"
#include "platform/registry_store.h"

namespace mandra {

// HKCR "<extension>\Auralith.Icon": read, never written, by the library.
struct IconConfiguration {
    std::string file;             // "File": an ".ico" file, or an icon folder (a module)
    std::string resource_string;  // "ResourceString": the icon's name in the folder
    uint32_t resource_id = 0;     // "ResourceID": the icon's number; 0 = use the name
};

constexpr char kIconConfigurationKey[] = "Auralith.Icon";

IconConfiguration ReadIconConfiguration(const RegistryTree& tree, const std::string& extension);

// The large and small icons of a file; size holds the large size in its low 16 bits and the small
// one in its high 16 bits (each 1 to kMaxIconSide; 0 takes 32 and 16). Never fails: every icon
// that cannot be had otherwise is the library's own.
void ExtractFileIcons(const RegistryTree& tree, const std::string& file_name, uint32_t size, IconImage* large,
                      IconImage* small);

}  // namespace mandra
