// libFuzzer target: an export text of the store. It is read as the store reads its file
// (every line that parses), imported as `mandra store import` does, and whatever the store then
// writes must read back the same.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_store_common.h"

using namespace mandra;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UsePrivateHome("fuzz-store-text");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // As the store reads its own file.
    RegistryTree lenient;
    std::string error;
    std::vector<std::string> skipped;
    if (lenient.FromRegText(text, &error, &skipped)) {
        RegistryTree again;
        if (!again.FromRegText(lenient.ToRegText(), &error) || !(again == lenient)) {
            fuzz::Fault("a tree read from a file does not write back the same: " + error);
        }
    }
    // As `mandra store import` applies a file, through the store and its writer's checks.
    UserStore().Update([&](RegistryTree& t) {
        t = RegistryTree();
        return t.MergeRegText(text, &error);
    });
    fuzz::CheckStoreReadsBack();
    // The same file as the store file itself: a fresh store reads it, sets the damage aside and
    // writes back what it read.
    {
        std::ofstream out(StoreFilePath(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    RegistryStore fresh(StoreFilePath());
    fresh.KeyExists(kHiveCurrentUser, "Control Panel");
    fuzz::CheckStoreReadsBack();
    fuzz::RemoveDamagedCopies();
    return 0;
}
