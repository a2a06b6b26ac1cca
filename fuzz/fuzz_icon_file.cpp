// Icon files from anywhere: the ".ico" reader (bitmap and PNG entries) at the sizes the icon
// handler asks for.
#include <cstdint>
#include <vector>

#include "auraicon/icon_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    for (const int32_t side : {16, 32, 256}) {
        mandra::IconImage icon;
        std::string error;
        if (mandra::ReadIcoBytes(bytes, side, &icon, &error) &&
            (icon.width != side || icon.height != side || icon.rgba.size() != static_cast<size_t>(side) * side * 4)) {
            __builtin_trap();
        }
    }
    return 0;
}
