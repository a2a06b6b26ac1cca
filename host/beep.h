// The hot keys' acknowledgement: five tones of 1 ms at 1000, 1200, 1400, 1600 and 1800 Hz.
// Silent when there is no audio device.
#pragma once
#include <cstdint>
#include <vector>

namespace mandra {

// The samples of the five tones at this rate, mono, -1..1.
std::vector<float> BeepSamples(int32_t sample_rate);

class Beeper {
public:
    ~Beeper();
    void beep();

private:
    bool tried_ = false;
    uint32_t device_ = 0;
    int32_t rate_ = 0;
};

}  // namespace mandra
