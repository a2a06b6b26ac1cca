// mandra-thumbnail -s SIZE INPUT OUTPUT: the file manager's thumbnailer for the companion
// player's media files. It asks the icon handler for INPUT's icon at SIZE and writes it as PNG.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "auraicon/auraicon.h"
#include "auraicon/icon_files.h"

using namespace mandra;

namespace {

const char kUsage[] = "usage: mandra-thumbnail [-s SIZE] INPUT OUTPUT   write INPUT's icon as a PNG picture\n";
constexpr int32_t kDefaultSize = 128;
constexpr int32_t kSmallSize = 16;

// The whole text must be a number: "128px" and "" are refused. A number too big for a long comes
// back as its largest or smallest value, which the range check turns away. On failure the size is
// left as it was.
bool ParseSize(const char* text, int32_t* size) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > kMaxIconSide) return false;
    *size = static_cast<int32_t>(value);
    return true;
}

// The icon object's large icon for the file, at size x size.
HResult IconOfFile(const std::string& input, int32_t size, IconImage* icon) {
    // Follows the COM steps: class object, instance, load, icon interface. Each reference is
    // released as soon as the next step no longer needs it and before the result is looked at, so
    // an early return leaves none behind.
    ClassFactory* factory = nullptr;
    HResult result = DllGetClassObject(&kIconHandlerClassId, &kIID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (result != kS_OK) return result;
    PersistFile* file = nullptr;
    result = factory->CreateInstance(nullptr, kIID_IPersistFile, reinterpret_cast<void**>(&file));
    factory->Release();
    if (result != kS_OK) return result;
    ExtractIcon* extract = nullptr;
    result = file->Load(input.c_str(), 0);
    if (result == kS_OK) result = file->QueryInterface(kIID_IExtractIconA, reinterpret_cast<void**>(&extract));
    // A successful QueryInterface added a reference of its own, so the object lives on through
    // extract.
    file->Release();
    if (result != kS_OK) return result;
    char location[1] = {};
    int32_t index = 0;
    uint32_t flags = 0;
    extract->GetIconLocation(0, location, sizeof location, &index, &flags);
    IconImage small;
    // The last argument packs both sides: the large one in the low 16 bits, the small one above.
    // Size 128 gives 0x00100080.
    result = extract->Extract(location, static_cast<uint32_t>(index), icon, &small,
                              static_cast<uint32_t>(size) | (static_cast<uint32_t>(kSmallSize) << 16));
    extract->Release();
    // Makes the side right even if Extract returned another size.
    if (result == kS_OK) *icon = ScaleIcon(*icon, size);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t size = kDefaultSize;
    std::string files[2];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Options may stand before, between or after the files, and a later -s replaces an earlier
        // one. Exit code 2 marks a wrong command line, 1 a failure to make the picture.
        if (a == "-s" || a == "--size") {
            if (i + 1 >= argc || !ParseSize(argv[i + 1], &size)) {
                std::fprintf(stderr, "mandra-thumbnail: -s needs a size from 1 to %d\n%s", kMaxIconSide, kUsage);
                return 2;
            }
            ++i;
        } else if (count < 2) {
            files[count++] = a;
        } else {
            std::fprintf(stderr, "mandra-thumbnail: too many files\n%s", kUsage);
            return 2;
        }
    }
    if (count != 2) {
        std::fprintf(stderr, "mandra-thumbnail: needs an input and an output file\n%s", kUsage);
        return 2;
    }
    IconImage icon;
    const HResult result = IconOfFile(files[0], size, &icon);
    // An empty picture counts as a failure too; the code printed is then the one for success.
    if (result != kS_OK || icon.empty()) {
        std::fprintf(stderr, "mandra-thumbnail: no icon for %s (0x%08X)\n", files[0].c_str(),
                     static_cast<unsigned>(result));
        return 1;
    }
    std::string error;
    if (!WritePngFile(files[1], icon, &error)) {
        std::fprintf(stderr, "mandra-thumbnail: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
