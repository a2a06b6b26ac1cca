// libFuzzer: one bitmap file per input, read as a file and as a packed bitmap, then converted
// into the Bitmap module's working picture.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/bitmap_picture.h"
#include "platform/dib_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mandra::DibPicture pic;
    std::string reason;
    if (mandra::ParseBitmapFile(data, size, &pic, &reason)) {
        mandra::IndexImage working;
        mandra::MakeWorkingPicture(pic, (size & 1) != 0, working, nullptr);
    }
    mandra::ParsePackedDib(data, size, &pic, &reason);
    return 0;
}
