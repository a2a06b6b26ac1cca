#include "core/sine_table.h"

#include <cmath>

namespace mandra {

namespace {
SineTableArray BuildSineTable() {
    SineTableArray t{};
    for (int i = 0; i < kSineTableSize; ++i) {
        t[i] = static_cast<int32_t>(std::lround(16382.0 * std::sin(2.0 * M_PI * (i + 1) / 2048.0)));
    }
    // The historical table carries this one odd value; stored displays were tuned against it.
    t[1967] = -3980;
    return t;
}
}  // namespace

const SineTableArray& SineTable() {
    static const SineTableArray table = BuildSineTable();
    return table;
}

}  // namespace mandra
