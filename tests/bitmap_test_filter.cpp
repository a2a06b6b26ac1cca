// Import filters for the tests, one library per TEST_FILTER_KIND:
//   0 returns the file's own bytes as the metafile, after checking that the store says
//     "ShowProgressDialog"="No"; 1 has no ImportGr; 2 answers GetFilterInfo with 3;
//   3 fails its import; 4 succeeds without a metafile.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "mandra/imgfilter.h"

extern "C" {

__attribute__((visibility("default"))) uint32_t GetFilterInfo(int16_t version, char* ini, void** preferences,
                                                               uint32_t flags) {
    if (version != 2 || ini == nullptr || ini[0] != '\0' || flags != 0x20000u) return 0;
    *preferences = std::malloc(64);  // the caller frees it
    return TEST_FILTER_KIND == 2 ? 3 : 2;
}

#if TEST_FILTER_KIND != 1
__attribute__((visibility("default"))) int16_t ImportGr(void* dc, MandraFileSpec* spec, MandraPictInfo* info,
                                                        void* preferences) {
    if (dc != nullptr || preferences == nullptr || spec->handle != 0 || spec->file_pos != 0 || spec->flags != 0) return 8;
    if (TEST_FILTER_KIND == 3) return 5;
    if (TEST_FILTER_KIND == 4) return 0;
    if (const char* home = std::getenv("MANDRA_HOME")) {
        std::ifstream store(std::string(home) + "/registry.reg");
        std::stringstream text;
        text << store.rdbuf();
        if (text.str().find("\"ShowProgressDialog\"=\"No\"") == std::string::npos) return 9;
    }
    std::ifstream in(spec->full_name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string b = bytes.str();
    void* block = std::malloc(b.empty() ? 1 : b.size());
    std::memcpy(block, b.data(), b.size());
    info->metafile = block;
    return 0;
}
#endif

}  // extern "C"
