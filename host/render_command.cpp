// mandra render: runs a display offscreen on the virtual clock and writes pictures of it.
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/play_list.h"
#include "run/run_image_services.h"
#include "run/run_loop.h"
#include "core/surface_png.h"
#include "run/virtual_run.h"
#include "host/commands.h"
#include "host/first_run.h"
#include "modules/registry.h"
#include "sound/sound_level.h"
#include "sound/spectrum_frame.h"
#include "store/display_files.h"
#include "store/paths.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

// Goes to standard output for --help and to standard error for a bad command line; keep it in step
// with the options ParseArgs knows.
constexpr const char* kUsage =
    "usage: mandra render [--display NAME | --file FILE.MDR] [--size WxH] [--frames N] [--seed S]\n"
    "                     [--frame-ms MS] [--out FILE.png] [--sequence FOLDER] [--indices FILE.png] [--stats]\n"
    "                     [--live-sound]   (hear the shared block, as a saver does; otherwise silence)\n"
    "                     [--every N]      (--sequence writes every Nth frame only)\n"
    "                     [--brightness N] (every N frames: frame, virtual ms, mean brightness, share lit, display)\n";

constexpr int32_t kMaxSide = 16384;
// The tighter limit for large squares: 8192x8192 is exactly this many pixels, while 16384x16384
// passes kMaxSide but not this.
constexpr int64_t kMaxPixels = 64ll * 1024 * 1024;
constexpr uint32_t kMaxFrames = 10000000;
constexpr uint32_t kMaxFrameMs = 60000;

struct RenderArgs {
    std::string display;
    std::string file;
    int32_t width = 640, height = 480;
    uint32_t frames = 100;
    uint32_t seed = 1;
    uint32_t frame_ms = 0;  // 0: not given
    std::string out, sequence, indices;
    bool stats = false;
    bool live_sound = false;
    uint32_t sequence_every = 1;
    uint32_t brightness_every = 0;  // 0: no brightness lines
};

int Fail(const std::string& message) {
    std::fprintf(stderr, "mandra render: %s\n", message.c_str());
    return 2;
}

// A whole unsigned decimal within [lo, hi].
bool ParseUnsigned(const char* text, uint64_t lo, uint64_t hi, uint64_t* out) {
    if (text == nullptr || *text == '\0') return false;
    uint64_t v = 0;
    // Signs, spaces and trailing letters fail. Checking against hi after every digit keeps v
    // small: with the largest hi used here, 4294967295, the next v * 10 + 9 still fits 64 bits.
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > hi) return false;
    }
    if (v < lo) return false;
    *out = v;
    return true;
}

bool ParseSize(const std::string& text, int32_t* w, int32_t* h) {
    // Splits at the first x; a second one, as in 640x480x2, lands in the height and fails there as
    // a non-digit.
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    uint64_t a = 0, b = 0;
    if (!ParseUnsigned(text.substr(0, x).c_str(), 1, kMaxSide, &a)) return false;
    if (!ParseUnsigned(text.substr(x + 1).c_str(), 1, kMaxSide, &b)) return false;
    if (static_cast<int64_t>(a * b) > kMaxPixels) return false;
    *w = static_cast<int32_t>(a);
    *h = static_cast<int32_t>(b);
    return true;
}

// Returns an empty text on success, else the message.
std::string ParseArgs(int argc, char** argv, RenderArgs& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Steps i past the value, so the value is not read as an option itself: --out --stats
        // names a file called --stats.
        auto value = [&](const char** out) -> bool {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        uint64_t n = 0;
        if (opt == "--stats") {
            a.stats = true;
        } else if (opt == "--live-sound") {
            a.live_sound = true;
        } else if (opt == "--help" || opt == "-h") {
            // Shares the return text with the error messages; the caller tests for this word
            // first. Parsing stops here, so mistakes further right go unreported.
            return "help";
        } else if (!value(&v)) {
            // Only reached when no argument is left. Options without a value must be tested above
            // this branch, or they would swallow the next argument.
            return opt.rfind("--", 0) == 0 ? opt + " needs a value" : "unknown argument: " + opt;
        } else if (opt == "--display") {
            a.display = v;
        } else if (opt == "--file") {
            a.file = v;
        } else if (opt == "--size") {
            if (!ParseSize(v, &a.width, &a.height)) {
                return std::string("bad size: ") + v + " (WxH, each 1 to 16384, at most 64 million pixels)";
            }
        } else if (opt == "--frames") {
            if (!ParseUnsigned(v, 1, kMaxFrames, &n)) return std::string("bad frame count: ") + v;
            a.frames = static_cast<uint32_t>(n);
        } else if (opt == "--seed") {
            if (!ParseUnsigned(v, 0, UINT32_MAX, &n)) return std::string("bad seed: ") + v;
            a.seed = static_cast<uint32_t>(n);
        } else if (opt == "--frame-ms") {
            if (!ParseUnsigned(v, 1, kMaxFrameMs, &n)) return std::string("bad frame time: ") + v;
            a.frame_ms = static_cast<uint32_t>(n);
        } else if (opt == "--every") {
            if (!ParseUnsigned(v, 1, kMaxFrames, &n)) return std::string("bad frame interval: ") + v;
            a.sequence_every = static_cast<uint32_t>(n);
        } else if (opt == "--brightness") {
            if (!ParseUnsigned(v, 1, kMaxFrames, &n)) return std::string("bad brightness interval: ") + v;
            a.brightness_every = static_cast<uint32_t>(n);
        } else if (opt == "--out") {
            a.out = v;
        } else if (opt == "--sequence") {
            a.sequence = v;
        } else if (opt == "--indices") {
            a.indices = v;
        } else {
            return "unknown argument: " + opt;
        }
    }
    if (!a.display.empty() && !a.file.empty()) return "give --display or --file, not both";
    return {};
}

bool ReadableFile(const std::string& path) {
    struct stat st {};
    // A folder can open as a stream without error on some systems, hence the test for a regular
    // file first.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    // Inserting from an empty source sets the fail bit, so copying an empty file reports failure.
    out << in.rdbuf();
    return static_cast<bool>(out);
}

// Loads a stored display into a scratch display to see whether it plays anything.
bool DisplayHasModules(EngineContext& ctx, const char* name) {
    // Nothing of this trial load reaches the engine: the real load comes later through
    // engine.source. The modules and the play list are released whether or not the load worked.
    Display scratch;
    ResetPaletteControls(scratch.palette);
    DisplayIo io;
    io.ctx = &ctx;
    io.display = &scratch;
    const bool loaded = LoadDisplayFile(io, name) != 0;
    bool any = false;
    for (int t = 0; t < kModuleTypeCount; ++t) any = any || scratch.lists.active[t] != 0;
    FreeAllModules(scratch.lists);
    ReleasePlayList(scratch);
    return loaded && any;
}

struct DrawStats {
    uint64_t calls = 0;
    int64_t nanoseconds = 0;
};

std::string SequenceFileName(const std::string& folder, uint32_t index, uint32_t frames) {
    // Chosen from the length of the run, so the width does not change between its pictures: 100
    // frames give frame-00001.png, 100000 give frame-0000001.png.
    const int digits = frames >= 100000 ? 7 : 5;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%0*u.png", digits, index + 1);
    return folder + "/" + name;
}

// What was written on standard output; that nothing was, on standard error.
void ReportWrittenFiles(const RenderArgs& args, uint32_t frames) {
    if (args.out.empty() && args.sequence.empty() && args.indices.empty()) {
        std::fprintf(stderr, "mandra render: %u frames played, nothing written (give --out FILE.png, "
                             "--sequence FOLDER or --indices FILE.png)\n", frames);
        return;
    }
    if (!args.out.empty()) std::printf("wrote %s\n", args.out.c_str());
    if (!args.sequence.empty()) std::printf("wrote %u pictures into %s\n", frames, args.sequence.c_str());
    if (!args.indices.empty()) std::printf("wrote %s\n", args.indices.c_str());
}

// Mean brightness (0 to 1) of what the frame shows, and the share of its pixels brighter than
// kLitBrightness: what a person sees of a frame, for the dark-frame checks of the presets.
constexpr double kLitBrightness = 0.02;

struct FrameBrightness {
    double mean = 0;
    double lit = 0;
};

// Counts how often each entry occurs, then weighs the 256 brightnesses by those counts, so no
// pixel needs colour arithmetic of its own. A frame half 0xFFFFFF and half 0 has mean 0.5 and lit
// 0.5.
FrameBrightness MeasureBrightness(const FrameSurface& surface) {
    const ColourTable& colours = surface.colours();
    std::array<double, 256> luma{};
    for (int e = 0; e < 256; ++e) {
        const uint32_t c = colours[e];
        luma[e] = (0.299 * ((c >> 16) & 255) + 0.587 * ((c >> 8) & 255) + 0.114 * (c & 255)) / 255.0;
    }
    std::array<uint64_t, 256> counts{};
    const uint8_t* rows = surface.entries();
    for (int32_t y = 0; y < surface.height(); ++y) {
        const uint8_t* row = rows + static_cast<size_t>(y) * surface.stride();
        for (int32_t x = 0; x < surface.width(); ++x) counts[row[x]] += 1;
    }
    const double pixels = static_cast<double>(surface.width()) * surface.height();
    FrameBrightness b;
    for (int e = 0; e < 256; ++e) {
        b.mean += luma[e] * counts[e];
        // Strictly above: grey 0x050505 is 5 / 255 = 0.0196 and not lit, 0x060606 is 0.0235 and
        // lit.
        if (luma[e] > kLitBrightness) b.lit += counts[e];
    }
    b.mean /= pixels;
    b.lit /= pixels;
    return b;
}

}  // namespace

// Sets up in an order that matters: sound block, context with modules, saver key, first-run
// displays, the chosen display, then the engine and its hooks. The run itself is one call to
// RunVirtual; pictures are written from the after_frame hook while it goes, and the reports and
// the exit code follow afterwards. Returns 0 on success and for --help, else 2.
int RunRenderCommand(int argc, char** argv) {
    RenderArgs args;
    const std::string error = ParseArgs(argc, argv, args);
    if (error == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!error.empty()) {
        std::fputs(kUsage, stderr);
        return Fail(error);
    }
    // Made before the run, so a folder that cannot be created costs no rendering.
    if (!args.sequence.empty() && !MakeFolders(args.sequence)) return Fail("cannot create the folder " + args.sequence);

    // --live-sound: the shared block, read as a saver reads it (outlives the context that points to it).
    struct LiveSound {
        SharedFrameHandle handle;
        // Covers every return below, and also runs when --live-sound was not given and the handle
        // was never opened.
        ~LiveSound() { CloseSharedFrame(handle); }
    } live;
    if (args.live_sound) {
        std::string why;
        if (!OpenSharedFrame(live.handle, &why)) return Fail(why);
    }

    RegisterOwnImportFilters(false);  // pictures of Bitmap modules in other formats need them
    // The seed also serves as the clock's origin: the reports subtract it from the clock's reading
    // to give elapsed virtual time.
    VirtualRunClock clock{args.seed};
    EngineContext ctx{&clock};
    if (live.handle.frame != nullptr) {
        ctx.frame = live.handle.frame;
        ctx.frame->modules_use_sound.store(0);  // set again by every sound source that follows the sound
        ctx.frame->palette_uses_sound.store(0);
    }
    InstallBuiltinModules(ctx);
    SetCurrentContext(&ctx);

    // As every start of the saver: note whether the user's saver key existed, then create it.
    const bool key_existed = SaverKeyExists();
    // Has to follow the query, which would otherwise find the key just made; the answer goes to
    // the engine as saver_key_existed.
    CreateSaverKey();

    // A failure does not stop the render; it is kept and turns the exit code to 2 at the end.
    const bool first_run_written = SetUpFirstRunForCommand();
    std::string temporary;  // the copy of --file in the saved-displays folder, removed at the end
    if (!args.file.empty()) {
        if (!ReadableFile(args.file)) return Fail("cannot read the display file " + args.file);
        MakeFolders(SavedDisplaysFolder());
        // Loading goes by display name, so the file is copied under a fixed name first; a display
        // already stored under it is overwritten.
        if (!CopyFile(args.file, DisplayFilePath(kTestingDisplayName))) {
            return Fail("cannot copy " + args.file + " into the saved-displays folder");
        }
        temporary = kTestingDisplayName;
        if (!DisplayHasModules(ctx, kTestingDisplayName)) {
            // The removal after the run is not reached from this return.
            DeleteDisplayFile(kTestingDisplayName);
            return Fail("the file " + args.file + " holds no display that can be played");
        }
    } else if (!args.display.empty()) {
        if (!DisplayFileExists(args.display)) return Fail("no such display: " + args.display);
        if (!DisplayHasModules(ctx, args.display.c_str())) {
            return Fail("the display " + args.display + " holds no modules that can be played");
        }
    }

    FrameSurface surface(args.width, args.height);
    RunEngine engine;
    engine.ctx = &ctx;
    engine.surface = &surface;
    engine.saver_key_existed = key_existed;
    // An offscreen run never blanks and never starts the companion player.
    engine.adjust_options = [](GlobalOptions& o) {
        o.blank_timeout = kBlankNever;
        o.auto_run = 0;
    };
    // Empty when neither option was given; engine.source then stays untouched and the choice is
    // left to the engine.
    const std::string chosen = !temporary.empty() ? temporary : args.display;
    if (!chosen.empty()) {
        engine.source.name = chosen;
        // Reads surface, palette and state from engine when called, not now, so the palette is the
        // one the engine holds at that moment. The capture is by reference: engine must stay where
        // it is for the whole run.
        engine.source.load = [&engine](const char* name) {
            DisplayIo io;
            io.ctx = engine.ctx;
            io.display = &engine.display;
            io.env = ModuleEnvironment{engine.surface->width(), engine.surface->height(), engine.surface,
                                       engine.palette.get()};
            io.palette_pause = &engine.state.palette_pause;
            return LoadDisplayFile(io, name) != 0;
        };
    }

    std::map<std::string, DrawStats> draw_stats;
    if (args.stats) {
        engine.hooks.after_draw = [&](const Module& m, int64_t ns) {
            // Keyed by name, so modules of the same name share one entry, and the map prints in
            // name order.
            DrawStats& s = draw_stats[m.name];
            s.calls += 1;
            s.nanoseconds += ns;
        };
    }

    bool write_failed = false;
    std::string failed_path;
    auto write = [&](bool ok, const std::string& path) {
        // Only the first failure is kept; the run goes on and the path is reported after it.
        if (!ok && !write_failed) {
            write_failed = true;
            failed_path = path;
        }
    };
    VirtualRunSettings settings;
    settings.frames = args.frames;
    // One frame step of the pace the saver would keep ("FrameRate"; 60 a second without a display).
    settings.frame_ms = args.frame_ms != 0 ? args.frame_ms : DefaultFrameStepMs(ReadFrameRateOption());
    settings.after_frame = [&](uint32_t i) {
        // i counts from 0, so with 25 the lines come after frames 25, 50, 75; a shorter rest at
        // the end gets none.
        if (args.brightness_every != 0 && (i + 1) % args.brightness_every == 0) {
            const FrameBrightness b = MeasureBrightness(surface);
            std::printf("brightness %u %u %.5f %.5f %s\n", i + 1, clock.now() - args.seed, b.mean, b.lit,
                        engine.display.name);
        }
        if (!args.sequence.empty() && (i + 1) % args.sequence_every == 0) {
            // Names carry the frame's number, not a running count: --every 10 leaves
            // frame-00010.png, frame-00020.png and so on.
            const std::string path = SequenceFileName(args.sequence, i, args.frames);
            write(WritePng(path, surface), path);
        }
        // A run that stops before its last frame leaves neither of these pictures.
        if (i + 1 == args.frames) {
            if (!args.out.empty()) write(WritePng(args.out, surface), args.out);
            if (!args.indices.empty()) write(WriteIndexPng(args.indices, surface), args.indices);
        }
    };

    // Real time of the whole run, picture writing in after_frame included, so --sequence lowers
    // the frame rate that --stats prints.
    const auto t0 = std::chrono::steady_clock::now();
    const VirtualRunResult result = RunVirtual(engine, clock, settings);
    const auto t1 = std::chrono::steady_clock::now();
    // Read before the reset below wipes it; the statistics print it.
    const bool sources_follow_sound = ctx.frame->modules_use_sound.load() != 0;
    if (live.handle.frame != nullptr) {
        ctx.frame->modules_use_sound.store(0);  // as a saver window leaves it
        ctx.frame->palette_uses_sound.store(0);
    }
    // Ahead of the fault test, so the copy goes away after a faulted run too.
    if (!temporary.empty()) DeleteDisplayFile(temporary.c_str());
    SetCurrentContext(nullptr);
    if (result.faulted) return Fail(std::string("the display faulted in ") + engine.state.marker);

    if (args.stats) {
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        std::printf("display: %s\n", engine.display.name);
        std::printf("frames: %u in %.3f s of real time: %.1f frames per second\n", result.frames, seconds,
                    seconds > 0 ? result.frames / seconds : 0.0);
        std::printf("virtual time: %u ms, palette periods: %u\n", result.end_time - args.seed,
                    result.palette_periods);
        const SpectrumFrame& f = *ctx.frame;
        GainState absolute;
        std::printf("sound: %s, sound sources %s, volume %.3f, bands", f.sound_arriving.load() != 0 ? "arriving" : "silent",
                    sources_follow_sound ? "follow it" : "oscillate", SoundLevel(f, absolute, false, 3));
        for (int k = 0; k < kBandCount; ++k) std::printf(" %.3f", SoundLevel(f, absolute, false, 6 + k));
        std::printf("\n");
        for (const auto& [name, s] : draw_stats) {
            // Per frame divides by frames played, not by draws: 20 draws of 1000000 ns over 10
            // frames make 20 ms in all and 2 ms per frame.
            const double ms = s.nanoseconds / 1e6;
            std::printf("module %s: %" PRIu64 " draws, %.3f ms in all, %.3f ms per frame\n", name.c_str(), s.calls, ms,
                        result.frames ? ms / result.frames : 0.0);
        }
    }
    // Before ReportWrittenFiles, which would otherwise claim files that were not written.
    if (write_failed) return Fail("cannot write " + failed_path);
    ReportWrittenFiles(args, result.frames);
    // The pictures are already written and listed by now, yet the exit code is 2.
    if (!first_run_written || engine.default_displays_failed) {
        return Fail("could not write the first-run displays in " + SavedDisplaysFolder());
    }
    return 0;
}

}  // namespace mandra
