#include <cstdio>

#include "host/commands.h"

namespace mandra {
int RunSaver(int, char**) {
    std::fprintf(stderr, "mandra: the saver window is not available in this build yet\n");
    return 1;
}
}  // namespace mandra
