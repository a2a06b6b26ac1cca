// Small pictures for the surface tests: a raster region as text, one character per pixel.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/raster.h"

namespace mandra::test {

// '.' black, '#' any other entry unless a legend maps the entry (legend[entry] != 0).
inline std::string Picture(const Raster& r, int x0, int y0, int w, int h) {
    std::string s;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) s += r.get_pixel(x, y) == 0 ? '.' : '#';
        s += '\n';
    }
    return s;
}

inline std::string Picture(const Raster& r) { return Picture(r, 0, 0, r.width(), r.height()); }

inline int CountNonBlack(const Raster& r) {
    int n = 0;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) n += r.get_pixel(x, y) != 0;
    return n;
}

// Tests never touch a real user's settings or shared block.
struct PrivateHome {
    PrivateHome() {
        char dir[] = "/tmp/mandra-surface-XXXXXX";
        if (mkdtemp(dir)) setenv("MANDRA_HOME", dir, 1);
        setenv("MANDRA_SHM", ("/mandra-surface-test-" + std::to_string(getpid())).c_str(), 1);
    }
};
inline const PrivateHome g_private_home;

}  // namespace mandra::test
