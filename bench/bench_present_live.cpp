// The saver's window-thread work for a running display, without an X server: the real engine
// (render and palette threads on the real clock) and the real presenter into a window surface of
// SDL's dummy video driver, one present per 60th of a second as the window does.
//
// The first three seconds of frames (entries and colours, as each present found them) are kept
// and replayed afterwards through the presenter and through the least work of any CPU
// presenter on those frames (the whole frame looked up whenever the colours changed, else the
// rows that differ from the frame before, their finding not counted), best of five: the same
// frames for both, so their ratio holds from run to run. --save FILE keeps the frames;
// --load FILE replays frames kept before instead of recording (the same size).
//
// --server PID: present into a window of the X server $DISPLAY (process PID) instead, and count
// that server's CPU during the replays too.
//
//   bench_present_live ["DISPLAY NAME"] [--seconds N] [--size WxH] [--save FILE | --load FILE]
//                      [--server PID]
#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/presenter.h"
#include "host/run_loop_engine.h"
#include "platform/present.h"
#include "sound/spectrum_frame.h"

extern char** environ;

namespace {

uint64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// The program with its arguments, its output thrown away; true when it ended with 0.
bool RunQuietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&quiet);
    int status = 1;
    return spawned && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// utime + stime of a process, in clock ticks.
long ProcessTicks(int pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr) return 0;
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const char* p = std::strrchr(buffer, ')');
    if (n == 0 || p == nullptr) return 0;
    long utime = 0, stime = 0;
    // After the name: state and eleven fields, then utime and stime.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2) return 0;
    return utime + stime;
}

struct Recorded {
    std::vector<uint8_t> entries;
    mandra::ColourTable colours{};
};
constexpr size_t kRecordedPresents = 180;

Recorded Copy(const mandra::FrameView& v) {
    Recorded r;
    r.entries.resize(static_cast<size_t>(v.width) * v.height);
    for (int32_t y = 0; y < v.height; ++y)
        std::memcpy(r.entries.data() + static_cast<size_t>(y) * v.width, v.entries + static_cast<size_t>(y) * v.stride,
                    static_cast<size_t>(v.width));
    r.colours = *v.colours;
    return r;
}

bool Save(const std::string& path, const std::vector<Recorded>& frames) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = true;
    for (const Recorded& r : frames) {
        ok = ok && std::fwrite(r.entries.data(), 1, r.entries.size(), out) == r.entries.size();
        ok = ok && std::fwrite(r.colours.data(), sizeof r.colours[0], r.colours.size(), out) == r.colours.size();
    }
    return std::fclose(out) == 0 && ok;
}

std::vector<Recorded> Load(const std::string& path, int32_t w, int32_t h) {
    std::vector<Recorded> frames;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return frames;
    Recorded r;
    r.entries.resize(static_cast<size_t>(w) * h);
    while (std::fread(r.entries.data(), 1, r.entries.size(), in) == r.entries.size() &&
           std::fread(r.colours.data(), sizeof r.colours[0], r.colours.size(), in) == r.colours.size()) {
        frames.push_back(r);
    }
    std::fclose(in);
    return frames;
}

// Shows one recorded frame after another; every frame moves both versions.
class ReplayEngine final : public mandra::SaverEngine {
public:
    ReplayEngine(int32_t w, int32_t h) : width_(w), height_(h) {}
    void show(const Recorded& r) {
        shown_ = &r;
        ++version_;
    }
    bool start(const mandra::DisplayStart&) override { return true; }
    void stop() override {}
    bool running() const override { return true; }
    mandra::FrameView view() const override {
        return {shown_->entries.data(), width_, height_, width_, &shown_->colours};
    }
    uint32_t raster_version() const override { return version_; }
    uint32_t colour_version() const override { return version_; }
    void request(mandra::HostAction, int32_t) override {}

private:
    int32_t width_, height_;
    const Recorded* shown_ = nullptr;
    uint32_t version_ = 0;
};

// The least work of a CPU presenter on the same frames.
uint64_t ReferenceNs(const std::vector<Recorded>& frames, int32_t w, int32_t h) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    uint64_t ns = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const Recorded &now = frames[i], &before = frames[i - 1];
        const bool recolour = now.colours != before.colours;
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < h; ++y) {
            const size_t at = static_cast<size_t>(y) * w;
            if (recolour || std::memcmp(&now.entries[at], &before.entries[at], static_cast<size_t>(w)) != 0)
                rows.push_back(y);
        }
        const uint64_t t0 = ThreadCpuNs();
        for (int32_t y : rows)
            mandra::ConvertRowToXrgb(&now.entries[static_cast<size_t>(y) * w], w, now.colours.data(),
                                     &out[static_cast<size_t>(y) * w], recolour);
        if (recolour) mandra::FinishStreamedRows();
        ns += ThreadCpuNs() - t0;
    }
    return ns;
}

uint64_t PresenterNs(SDL_Window* window, const std::vector<Recorded>& frames, int32_t w, int32_t h) {
    ReplayEngine engine(w, h);
    mandra::Presenter presenter;
    presenter.open(window, true);
    engine.show(frames.front());
    presenter.present(engine, true);
    uint64_t ns = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        engine.show(frames[i]);
        const uint64_t t0 = ThreadCpuNs();
        presenter.present(engine, false);
        ns += ThreadCpuNs() - t0;
    }
    return ns;
}

}  // namespace

int main(int argc, char** argv) {
    std::string display, save, load;
    int server = 0;
    int seconds = 10, width = 1920, height = 1080;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::max(4, std::atoi(argv[++i]));
        } else if (a == "--size" && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        } else if (a == "--save" && i + 1 < argc) {
            save = argv[++i];
        } else if (a == "--load" && i + 1 < argc) {
            load = argv[++i];
        } else if (a == "--server" && i + 1 < argc) {
            server = std::atoi(argv[++i]);
        } else {
            display = a;
        }
    }
    char home[] = "/tmp/mandra-bench-live-XXXXXX";
    if (mkdtemp(home) == nullptr) return 1;
    setenv("MANDRA_HOME", home, 1);
    setenv("MANDRA_SHM", ("/mandra-bench-live-" + std::to_string(getpid())).c_str(), 1);
    if (server == 0) setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The first run's displays, then the one asked for.
    const std::string program = std::string(MANDRA_BIN_DIR) + "/mandra";
    RunQuietly({program, "displays", "list"});
    if (!display.empty() && !RunQuietly({program, "displays", "activate", display})) {
        std::fprintf(stderr, "bench_present_live: no display \"%s\"\n", display.c_str());
        return 1;
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window surface as the saver's
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window =
        SDL_CreateWindow("bench", 0, 0, width, height, server != 0 ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_HIDDEN);
    mandra::SharedFrameHandle block;
    std::string error;
    if (window == nullptr || !mandra::OpenSharedFrame(block, &error)) {
        std::fprintf(stderr, "bench_present_live: %s\n", error.c_str());
        return 1;
    }
    std::vector<Recorded> frames;
    if (!load.empty()) {
        frames = Load(load, width, height);
        if (frames.size() < 2) {
            std::fprintf(stderr, "bench_present_live: no %dx%d frames in %s\n", width, height, load.c_str());
            return 1;
        }
    } else {
        uint64_t ns = 0, presents = 0, drew = 0, sent = 0;
        mandra::RunLoopEngine engine(true, 60);
        mandra::DisplayStart start;
        start.width = width;
        start.height = height;
        start.frame = block.frame;
        start.refresh_rate = 60;
        if (!engine.start(start)) return 1;
        mandra::Presenter presenter;
        presenter.open(window, true);
        usleep(1000 * 1000);  // settled
        const uint64_t period = 1000000000u / 60;
        const uint64_t end = MonotonicNs() + static_cast<uint64_t>(seconds) * 1000000000u;
        uint64_t next = MonotonicNs();
        while (MonotonicNs() < end) {
            const uint64_t t0 = ThreadCpuNs();
            if (presenter.present(engine, false)) {
                ++drew;
                sent += static_cast<uint64_t>(presenter.pixels_sent());
            }
            ns += ThreadCpuNs() - t0;
            ++presents;
            if (frames.size() < kRecordedPresents) frames.push_back(Copy(engine.view()));
            next += period;
            const uint64_t now = MonotonicNs();
            if (next > now) usleep(static_cast<useconds_t>((next - now) / 1000));
        }
        engine.stop();
        std::printf("%s, %dx%d, %d s live: %llu presents, %llu drew, %.0f pixels sent a present that drew\n",
                    display.empty() ? "default display" : display.c_str(), width, height, seconds,
                    static_cast<unsigned long long>(presents), static_cast<unsigned long long>(drew),
                    drew > 0 ? static_cast<double>(sent) / drew : 0.0);
        std::printf("presenter live: %.4f cores (the first seconds also copy the frames for the replay)\n",
                    ns / 1e9 / seconds);
        if (!save.empty() && !Save(save, frames))
            std::fprintf(stderr, "bench_present_live: cannot write %s\n", save.c_str());
    }
    uint64_t best = UINT64_MAX, best_reference = UINT64_MAX;
    long server_best = LONG_MAX;
    for (int round = 0; round < 5; ++round) {
        if (server != 0) {  // the window's events (its mapping) served first
            SDL_PumpEvents();
            usleep(100 * 1000);
        }
        const long before = server != 0 ? ProcessTicks(server) : 0;
        best = std::min(best, PresenterNs(window, frames, width, height));
        if (server != 0) {
            usleep(100 * 1000);  // the server's last requests
            server_best = std::min(server_best, ProcessTicks(server) - before);
        }
        best_reference = std::min(best_reference, ReferenceNs(frames, width, height));
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    const double replay_s = static_cast<double>(frames.size() - 1) / 60.0;
    std::printf("replay of %zu presents, best of 5: presenter %.4f cores, least work %.4f cores: %.2f times\n",
                frames.size(), best / 1e9 / replay_s, best_reference / 1e9 / replay_s,
                best_reference > 0 ? static_cast<double>(best) / best_reference : 0.0);
    if (server != 0) {
        std::printf("X server during a replay (best of 5): %.4f cores\n",
                    static_cast<double>(server_best) / sysconf(_SC_CLK_TCK) / replay_s);
    }
    RunQuietly({"/bin/rm", "-rf", home});
    return 0;
}
