#include <cstdio>

#include "host/commands.h"

namespace mandra {
int RunRenderCommand(int, char**) {
    std::fprintf(stderr, "mandra: rendering is not available in this build yet\n");
    return 1;
}
}  // namespace mandra
