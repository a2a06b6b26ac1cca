// Prints two figures of the saver at 1920 x 1080 under Xvfb:
//  - the time from starting the process to its first presented frame (median of 10 starts);
//  - over 20 s of the default display: the CPU of the saver (by thread: window and presentation,
//    render, palette) and of the X server in cores, and the frames drawn and presented per second.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Runs the saver as a child process on a private X server and measures it from outside. Each start
// is timed by the line the saver writes to its error pipe; nine of the ten are stopped again, and
// the tenth stays up for the CPU measurement. CPU use is the difference between two snapshots of
// the thread times in /proc, divided by the time elapsed. Stopping the last saver yields its frame
// report, after which the reference presenter is measured on the same server. The server and the
// temporary home go last.
extern char** environ;

namespace {

// This clock is shared by all processes of the machine, so a time stamp taken in a child can be
// compared with one taken here.
uint64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Takes the arguments by value and copies the environment because posix_spawn wants writable char
// pointers; the strings must not change once their pointers are collected. A negative descriptor
// leaves that stream inherited. Returns -1 on failure.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& env, int out_fd, int err_fd) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    for (auto& v : e) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    pid_t pid = -1;
    // The program must be given as a path, since this call does not search PATH.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads byte by byte so that nothing after the newline is consumed. The timeout applies to each
// wait, not to the line as a whole. On timeout, end of file or error the text so far is returned,
// possibly empty.
std::string ReadLine(int fd, int timeout_ms) {
    std::string line;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) > 0) {
        char c = 0;
        if (read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

// utime + stime in clock ticks per thread name.
std::map<std::string, long> ThreadTimes(pid_t pid) {
    std::map<std::string, long> times;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    // A process that has already gone gives an empty map.
    if (d == nullptr) return times;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A thread name may itself contain spaces and parentheses, so the last closing one ends
        // it: "12 (a) b) S" gives the name "a) b".
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        // Skips the parenthesis and the space, so the first field read is number 3 of the stat
        // line; that is why the count starts at 3 and reaches utime at 14 and stime at 15.
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; rest >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) {
                stime = std::atol(field.c_str());
                break;
            }
        }
        // Threads with the same name are added together.
        times[name] += utime + stime;
    }
    closedir(d);
    return times;
}

}  // namespace

// With a display name as argument, that display is made the active one after the first start
// (which creates the default displays) and measured instead.
// "--size WxH" first sets the screen (1920x1080 otherwise). Afterwards the reference presenter
// (bench/reference_presenter.cpp, the least work of any CPU presenter) runs as long on the same
// server, and the saver's cores are given against its cores.
int main(int argc, char** argv) {
    std::string size = "1920x1080";
    // Both words are shifted away, so a display name after the size is again argv[1].
    if (argc > 2 && std::string(argv[1]) == "--size") {
        size = argv[2];
        argc -= 2;
        argv += 2;
    }
    const std::string chosen = argc > 1 ? argv[1] : "";
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const int null_fd = open("/dev/null", O_WRONLY);
    // The server picks a free display number itself and writes it to the inherited pipe end. With
    // -noreset it does not reset when the last client leaves, as happens between the starts.
    const pid_t xvfb = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size + "x24",
                              "-nolisten", "tcp", "-noreset"},
                             {}, null_fd, null_fd);
    // With this copy of the write end closed, the read ends at once if the server dies, rather
    // than running into the timeout.
    close(fds[1]);
    const std::string number = ReadLine(fds[0], 10000);
    close(fds[0]);
    if (xvfb <= 0 || number.empty()) {
        std::fprintf(stderr, "bench_host_start: cannot start Xvfb\n");
        return 1;
    }
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char home[] = "/tmp/mandra-bench-XXXXXX";
    if (mkdtemp(home) == nullptr) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        return 1;
    }
    // This is the complete environment of the children; nothing else is inherited. The home and
    // the name with the process id belong to this run alone.
    std::vector<std::string> env = {"DISPLAY=:" + number, std::string("MANDRA_HOME=") + home,
                                    "MANDRA_SHM=/mandra-bench-" + std::to_string(getpid()),
                                    "MANDRA_REPORT_FIRST_FRAME=1", "PATH=/usr/bin:/bin"};
    // MANDRA_PRESENT=gl measures the GPU path (on Xvfb: Mesa's software renderer).
    if (const char* present = std::getenv("MANDRA_PRESENT")) env.push_back(std::string("MANDRA_PRESENT=") + present);
    const std::string program = std::string(MANDRA_BIN_DIR) + "/mandra";

    std::vector<uint64_t> starts;
    pid_t saver = -1;
    int last_err = -1;
    uint64_t last_first_frame_ms = 0;
    for (int run = 0; run < 10; ++run) {
        int err[2];
        if (pipe(err) != 0) break;
        // Taken before the spawn, so process creation counts towards the start time.
        const uint64_t t0 = MonotonicMs();
        saver = Spawn({program, "/s"}, env, null_fd, err[1]);
        close(err[1]);
        const std::string line = ReadLine(err[0], 10000);
        // The number after " at " is the saver's own time stamp in milliseconds. With t0 = 5000
        // and a line ending in "at 5180 ms" the start took 180 ms, however late the line is read
        // here.
        const char* at = std::strstr(line.c_str(), " at ");
        if (saver <= 0 || at == nullptr) {
            std::fprintf(stderr, "bench_host_start: no first frame (%s)\n", line.c_str());
            if (saver > 0) kill(saver, SIGKILL);
            close(err[0]);
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
            return 1;
        }
        last_first_frame_ms = std::strtoull(at + 4, nullptr, 10);
        starts.push_back(last_first_frame_ms - t0);
        if (run < 9) {
            kill(saver, SIGTERM);
            // Waiting for the exit keeps two savers from overlapping.
            waitpid(saver, nullptr, 0);
            close(err[0]);
            if (run == 0 && !chosen.empty()) {
                const pid_t a = Spawn({program, "displays", "activate", chosen}, env, null_fd, null_fd);
                int status = 1;
                // A child ended by a signal has no exit status, so WIFEXITED is asked first. A
                // failure is reported and the runs go on.
                if (a <= 0 || waitpid(a, &status, 0) != a || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    std::fprintf(stderr, "bench_host_start: cannot make \"%s\" the active display\n", chosen.c_str());
                }
            }
        } else {
            // The pipe of the last saver stays open because its closing report arrives there.
            last_err = err[0];
        }
    }
    if (starts.empty()) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        return 1;
    }
    std::sort(starts.begin(), starts.end());
    // With ten samples this picks index 5, the sixth smallest.
    std::printf("process start to first presented frame, %s: median %llu ms (min %llu, max %llu)\n",
                size.c_str(), static_cast<unsigned long long>(starts[starts.size() / 2]),
                static_cast<unsigned long long>(starts.front()), static_cast<unsigned long long>(starts.back()));

    // The last saver keeps running the default display: 20 s of it after a settling second.
    // CPU in cores of the saver (by thread) and of the X server; frames drawn and presented per
    // second against the pace (the screen's refresh rate; Xvfb reports none, so 60).
    constexpr int kMeasureMs = 20000;
    constexpr double kPace = 60.0;
    usleep(1000 * 1000);
    const auto before = ThreadTimes(saver);
    const auto server_before = ThreadTimes(xvfb);
    const uint64_t t0 = MonotonicMs();
    usleep(kMeasureMs * 1000);
    // Snapshots are taken in the same order as before, and the time is measured rather than
    // assumed, since a sleep can overrun.
    const auto after = ThreadTimes(saver);
    const auto server_after = ThreadTimes(xvfb);
    const double seconds = (MonotonicMs() - t0) / 1000.0;
    const double tick_s = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    // Converts ticks to cores: 300 ticks at 100 per second over 20 s are 3 s of CPU, or 0.150
    // cores. A name found only in the second snapshot counts from zero; one that has vanished by
    // then is left out.
    auto cores = [&](const std::map<std::string, long>& a, const std::map<std::string, long>& b, bool print) {
        double total = 0;
        for (const auto& [name, ticks] : b) {
            const auto it = a.find(name);
            const double c = (ticks - (it == a.end() ? 0 : it->second)) * tick_s / seconds;
            total += c;
            if (print) std::printf("  thread %-16s %.3f cores\n", name.c_str(), c);
        }
        return total;
    };
    std::printf("%s, %s, %.1f s:\n", chosen.empty() ? "default display" : chosen.c_str(), size.c_str(), seconds);
    const double saver_cores = cores(before, after, true);
    const double server_cores = cores(server_before, server_after, false);
    std::printf("saver %.3f cores, X server %.3f cores, in all %.3f cores (target at most 0.3)\n", saver_cores,
                server_cores, saver_cores + server_cores);

    // The run's own average, written once as "FPS" after its first 20 s.
    std::string fps_value;
    // Reopens the file up to 50 times, 100 ms apart, so the wait is about five seconds at most.
    for (int i = 0; i < 50 && fps_value.empty(); ++i) {
        std::ifstream in(std::string(home) + "/registry.reg");
        for (std::string line; std::getline(in, line);) {
            // The prefix is 12 characters long, which leaves just the hexadecimal digits: 0000003c
            // is 60.
            if (line.rfind("\"FPS\"=dword:", 0) == 0) fps_value = line.substr(12);
        }
        if (fps_value.empty()) usleep(100 * 1000);
    }
    // The signal has to come before the read, as the report is written when the saver stops; the
    // pipe is closed only after that.
    kill(saver, SIGTERM);
    const std::string report = ReadLine(last_err, 5000);
    waitpid(saver, nullptr, 0);
    close(last_err);
    unsigned presented = 0, drawn = 0;
    unsigned long long end_ms = 0;
    // All three numbers must be present and the end must lie after the first frame, which rules
    // out a zero divisor and an unsigned wrap.
    if (std::sscanf(report.c_str(), "mandra: %u frames presented, %u drawn, at %llu ms", &presented, &drawn,
                    &end_ms) == 3 &&
        end_ms > last_first_frame_ms) {
        // The rates cover the whole life of this saver since its first frame, not just the 20 s
        // window. 1485 frames in 25 s are 59.4 per second, -1.0 % of the pace.
        const double run_s = static_cast<double>(end_ms - last_first_frame_ms) / 1000.0;
        const double drawn_fps = drawn / run_s, presented_fps = presented / run_s;
        std::printf("frames drawn %.1f per second (%+.1f %% of the pace %.0f), presented %.1f per second\n", drawn_fps,
                    100.0 * (drawn_fps - kPace) / kPace, kPace, presented_fps);
    } else {
        std::printf("no frame report from the saver (%s)\n", report.c_str());
    }
    if (!fps_value.empty()) {
        std::printf("\"FPS\" written by the run after 20 s: %lu\n", std::strtoul(fps_value.c_str(), nullptr, 16));
    }
    // The reference presenter on the same server, measured the same way.
    const pid_t reference = Spawn({std::string(MANDRA_BIN_DIR) + "/bench_reference_presenter"}, env, null_fd, null_fd);
    // If the reference cannot be started, only the comparison is dropped; the saver's figures are
    // already printed.
    if (reference > 0) {
        usleep(1000 * 1000);
        const auto ref_before = ThreadTimes(reference);
        const auto ref_server_before = ThreadTimes(xvfb);
        const uint64_t r0 = MonotonicMs();
        usleep(kMeasureMs * 1000);
        const auto ref_after = ThreadTimes(reference);
        const auto ref_server_after = ThreadTimes(xvfb);
        const double ref_seconds = (MonotonicMs() - r0) / 1000.0;
        // Same sum as for the saver, but divided by the time of this second measurement.
        auto ref_cores = [&](const std::map<std::string, long>& a, const std::map<std::string, long>& b) {
            double total = 0;
            for (const auto& [name, ticks] : b) {
                const auto it = a.find(name);
                total += (ticks - (it == a.end() ? 0 : it->second)) * tick_s / ref_seconds;
            }
            return total;
        };
        const double ref_total = ref_cores(ref_before, ref_after) + ref_cores(ref_server_before, ref_server_after);
        kill(reference, SIGTERM);
        waitpid(reference, nullptr, 0);
        // A total of zero prints a ratio of 0 instead of dividing by it.
        std::printf("reference presenter and X server %.3f cores; the saver and X server take %.2f times that\n",
                    ref_total, ref_total > 0 ? (saver_cores + server_cores) / ref_total : 0.0);
    }
    // The server stops only after both of its clients have ended.
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::string cleanup = std::string(home);
    std::vector<std::string> rm = {"/bin/rm", "-rf", cleanup};
    const pid_t r = Spawn(rm, {}, -1, -1);
    // Waits so that the directory is dealt with before the program returns.
    waitpid(r, nullptr, 0);
    return 0;
}
