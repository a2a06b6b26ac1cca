/*
 * Builds a short rising run of tones and queues it on an SDL audio device. The device is opened at
 * the first beep and kept; tried_ limits this to one attempt, so after a failure device_ stays 0
 * and later beeps return at once.
 */
#include "host/beep.h"

#include <SDL.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace mandra {

std::vector<float> BeepSamples(int32_t sample_rate) {
    std::vector<float> samples;
    if (sample_rate <= 0) return samples;
    // One millisecond per tone: 48 samples at 48000 Hz, 240 for the five. Rates below 1000 Hz
    // still get one sample each.
    const int32_t per_tone = sample_rate / 1000 > 0 ? sample_rate / 1000 : 1;
    for (int tone = 0; tone < 5; ++tone) {
        const double frequency = 1000.0 + 200.0 * tone;
        for (int32_t i = 0; i < per_tone; ++i) {
            // i restarts with each tone, so each begins at zero; 0.5 keeps the peak at half of
            // full scale.
            samples.push_back(static_cast<float>(0.5 * std::sin(6.283185307179586 * frequency * i / sample_rate)));
        }
    }
    return samples;
}

namespace {

// Without a sound server or a sound card the audio libraries only print complaints.
bool AudioMayExist() {
    if (access("/dev/snd", F_OK) == 0) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return std::getenv("PULSE_SERVER") != nullptr;
    const std::string dir = runtime;
    return access((dir + "/pulse/native").c_str(), F_OK) == 0 || access((dir + "/pipewire-0").c_str(), F_OK) == 0 ||
           std::getenv("PULSE_SERVER") != nullptr;
}

}  // namespace

Beeper::~Beeper() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void Beeper::beep() {
    if (!tried_) {
        tried_ = true;
        if (!AudioMayExist() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
        SDL_AudioSpec want{};
        SDL_AudioSpec have{};
        want.freq = 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = 512;
        // want has no callback, which SDL_QueueAudio requires.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return;
        rate_ = have.freq;
        // SDL opens a device paused; queued samples would stay silent without this.
        SDL_PauseAudioDevice(device_, 0);
    }
    if (device_ == 0) return;
    const std::vector<float> samples = BeepSamples(rate_);
    SDL_QueueAudio(device_, samples.data(), static_cast<uint32_t>(samples.size() * sizeof(float)));
}

}  // namespace mandra
