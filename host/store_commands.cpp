#include <cstdio>

#include "host/commands.h"

namespace mandra {
int RunStoreCommand(int, char**) {
    std::fprintf(stderr, "mandra: the store commands is not available in this build yet\n");
    return 1;
}
}  // namespace mandra
