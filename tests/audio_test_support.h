// A private shared block and home folder for each audio test, so that no test touches a running
// saver's block or a real user's settings.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sound/spectrum_frame.h"

namespace mandra::testing {

class PrivateAudioEnvironment {
public:
    PrivateAudioEnvironment() {
        static int counter = 0;
        const std::string id = std::to_string(getpid()) + "-" + std::to_string(counter++);
        shm_name_ = "/mandra-audio-test-" + id;
        home_ = std::filesystem::temp_directory_path() / ("mandra-audio-home-" + id);
        std::filesystem::create_directories(home_);
        setenv("MANDRA_SHM", shm_name_.c_str(), 1);
        setenv("MANDRA_HOME", home_.c_str(), 1);
    }
    ~PrivateAudioEnvironment() {
        shm_unlink(shm_name_.c_str());
        shm_unlink((shm_name_ + ".event").c_str());
        shm_unlink((shm_name_ + ".player").c_str());
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
        unsetenv("MANDRA_SHM");
        unsetenv("MANDRA_HOME");
    }
    const std::filesystem::path& home() const { return home_; }

private:
    std::string shm_name_;
    std::filesystem::path home_;
};

// The block as a player that has announced itself sees it.
struct PlayerBlock {
    SharedFrameHandle handle;
    SpectrumFrame* frame = nullptr;
    bool Open(uint16_t player_minor = 1) {
        if (!OpenSharedFrame(handle)) return false;
        frame = handle.frame;
        frame->player_major.store(1);
        frame->player_minor.store(player_minor);
        frame->window_length.store(1);
        frame->auto_gain.store(1);
        return true;
    }
    ~PlayerBlock() { CloseSharedFrame(handle); }
};

}  // namespace mandra::testing
