// The mandra program: the saver, its command line and its tools.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: mandra [/s | /p ID | /c | /a] | mandra render ... | mandra displays ... | mandra options ...\n");
        return 0;
    }
    std::fprintf(stderr, "mandra: nothing to run yet\n");
    return 1;
}
