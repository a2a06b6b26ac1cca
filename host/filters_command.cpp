// mandra filters: lists the graphics import filters, or registers our own.
#include <cstdio>
#include <cstring>
#include <string>

#include "run/run_image_services.h"
#include "host/commands.h"
#include "platform/import_filters.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

constexpr const char* kFiltersUsage =
    "usage: mandra filters [list]      the graphics import filters in the store\n"
    "       mandra filters register    register libmandra-imgfilter.so for its formats\n";

// EnumImportFilters is asked for index 0, 1, 2 and so on until it returns false. The counter
// outlives the loop, so a value still at 0 afterwards means the store held no filter.
int ListFilters() {
    ImportFilterEntry e;
    uint32_t i = 0;
    for (; EnumImportFilters(UserStore(), i, &e); ++i) {
        std::printf("%-16s %-8s %-32s %s\n", e.key.c_str(), e.extensions.c_str(), e.name.c_str(), e.path.c_str());
    }
    if (i == 0) std::puts("no import filters are registered");
    return 0;
}

}  // namespace

// Without a word the command lists. The exit status is 0 for success, 1 when registering wrote
// nothing and 2 for an unknown word.
int RunFiltersCommand(int argc, char** argv) {
    const char* word = argc > 1 ? argv[1] : "list";
    if (std::strcmp(word, "list") == 0) return ListFilters();
    if (std::strcmp(word, "register") == 0) {
        const std::string library = ImageFilterLibraryPath();
        const int32_t written = RegisterOwnImportFilters(true);
        if (written == 0) {
            std::fprintf(stderr, "mandra filters: cannot register %s\n", library.c_str());
            return 1;
        }
        std::printf("registered %d import filters: %s\n", written, library.c_str());
        return 0;
    }
    // A word beginning with "-h" is a request for help: usage on standard output, status 0.
    // word[1] is read only after a '-', so an empty word is not overrun.
    std::fputs(kFiltersUsage, word[0] == '-' && word[1] == 'h' ? stdout : stderr);
    return word[0] == '-' && word[1] == 'h' ? 0 : 2;
}

}  // namespace mandra
