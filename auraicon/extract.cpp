/*
 * Finds the large and the small icon for a media file by its name. ExtractFileIcons picks the
 * media type, reads that type's icon configuration from the registry store and loads the icons
 * from the icon file or icon folder it names. The two sizes are tried separately, and one that
 * cannot be loaded is replaced by a drawn icon, so one result can be configured and the other the
 * library's own.
 */
#include "auraicon/extract.h"

#include <algorithm>
#include <cstring>

#include "auraicon/icon_files.h"
#include "auraicon/media_types.h"
#include "auraicon/own_icons.h"

namespace mandra {

namespace {

constexpr int32_t kConfiguredLarge = 32;
constexpr int32_t kConfiguredSmall = 16;

std::string StringValue(const RegistryTree& tree, const std::string& key, const char* name) {
    RegValue value;
    if (tree.QueryValue(kHiveClassesRoot, key, name, &value) != kRegOk || value.type != kRegString) return {};
    // The stored bytes can include a terminating NUL, so the text ends before the first one.
    std::string text(value.data.begin(), value.data.end());
    const size_t end = text.find('\0');
    return end == std::string::npos ? text : text.substr(0, end);
}

int32_t SideOf(uint32_t half, int32_t fallback) {
    if (half == 0) return fallback;
    return std::min<int32_t>(static_cast<int32_t>(half), kMaxIconSide);
}

}  // namespace

// Only A to Z change, whatever the locale; the bytes of other UTF-8 letters stay as they are.
std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

const MediaType* MediaTypeOfName(const std::string& file_name) {
    static const char* const kTestOrder[] = {".wav", ".mp3", ".pls", ".m3u"};
    const std::string lower = LowerCase(file_name);
    for (const char* extension : kTestOrder) {
        // The extension can stand anywhere in the name, so the test order decides: a name with
        // both .mp3 and .wav in it counts as .wav.
        if (lower.find(extension) == std::string::npos) continue;
        for (const MediaType& type : kMediaTypes) {
            if (std::strcmp(type.extension, extension) == 0) return &type;
        }
    }
    return nullptr;
}

IconConfiguration ReadIconConfiguration(const RegistryTree& tree, const std::string& extension) {
    const std::string key = extension + "\\" + kIconConfigurationKey;
    IconConfiguration c;
    c.file = StringValue(tree, key, "File");
    c.resource_string = StringValue(tree, key, "ResourceString");
    RegValue value;
    // Anything but a number of exactly four bytes leaves the id at 0, which selects the icon by
    // name.
    if (tree.QueryValue(kHiveClassesRoot, key, "ResourceID", &value) == kRegOk && value.type == kRegNumber &&
        value.data.size() == 4) {
        std::memcpy(&c.resource_id, value.data.data(), 4);
    }
    return c;
}

void ExtractFileIcons(const RegistryTree& tree, const std::string& file_name, uint32_t size, IconImage* large,
                      IconImage* small) {
    // A size of 0x00100020 asks for 32 and 16. These sides apply to drawn icons only; configured
    // ones are loaded at the fixed sizes.
    const int32_t large_side = SideOf(size & 0xFFFF, kConfiguredLarge);
    const int32_t small_side = SideOf(size >> 16, kConfiguredSmall);
    IconImage found_large, found_small;
    const MediaType* type = MediaTypeOfName(file_name);
    if (type != nullptr) {
        const IconConfiguration c = ReadIconConfiguration(tree, type->extension);
        std::string ignored;
        // The test is made on the lower-cased name; the file is opened by its own name, since
        // names here tell case apart.
        if (LowerCase(c.file).find(".ico") != std::string::npos) {
            // Clearing after a failure makes empty() hold whatever the loader left behind, so the
            // drawn icon takes over below.
            if (!ReadIcoFile(c.file, kConfiguredLarge, &found_large, &ignored)) found_large = {};
            if (!ReadIcoFile(c.file, kConfiguredSmall, &found_small, &ignored)) found_small = {};
        } else if (!c.file.empty()) {
            const std::string name = c.resource_id != 0 ? std::to_string(c.resource_id) : c.resource_string;
            if (!LoadFolderIcon(c.file, name, kConfiguredLarge, &found_large)) found_large = {};
            if (!LoadFolderIcon(c.file, name, kConfiguredSmall, &found_small)) found_small = {};
        }
    }
    const int32_t own = type != nullptr ? type->own_icon : kIconOther;
    if (large != nullptr) *large = !found_large.empty() ? std::move(found_large) : DrawOwnIcon(own, large_side);
    if (small != nullptr) *small = !found_small.empty() ? std::move(found_small) : DrawOwnIcon(own, small_side);
}

}  // namespace mandra
