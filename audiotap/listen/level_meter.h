// The one-line level meter mandra-listen shows on a terminal.
#pragma once
#include <string>

#include "sound/spectrum_frame.h"

namespace mandra {

// "volume [#######.....] bands ._-=+*#%@@#*+=-_." : the volume against its full scale and one
// character per band, both on a 60 dB scale. Silence and a block without analyses read empty.
std::string FormatLevelMeter(const SpectrumFrame& block);

}  // namespace mandra
