// libFuzzer: one metafile memory block per input; the bitmap record found is read as a packed
// bitmap, as an import does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/dib_reader.h"
#include "platform/import_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A block of its own, so that reading one byte past it is caught.
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0) std::memcpy(block, data, size);
    const uint8_t* dib = nullptr;
    size_t dib_bytes = 0;
    if (mandra::FindMetafileBitmap(block, size, &dib, &dib_bytes)) {
        mandra::DibPicture pic;
        mandra::ParsePackedDib(dib, dib_bytes, &pic, nullptr);
    }
    std::free(block);
    return 0;
}
