// Shared pieces of the run-loop tests: a private user folder and a probe module type.
#pragma once
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "core/context.h"
#include "core/frame_surface.h"
#include "core/module.h"

namespace mandra::test {

// MANDRA_HOME and MANDRA_SHM point at private, fresh places for the life of the object.
class PrivateHome {
public:
    PrivateHome() {
        char path[] = "/tmp/mandra-runloop-XXXXXX";
        if (mkdtemp(path) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = path;
        static int serial = 0;
        shm_ = "/mandra-runloop-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        setenv("MANDRA_HOME", dir_.c_str(), 1);
        setenv("MANDRA_SHM", shm_.c_str(), 1);
    }
    ~PrivateHome() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string shm_;
};

// What a probe module has been asked to do, by module name.
struct ProbeCounts {
    int defines = 0, draws = 0, allocates = 0, initializes = 0, frees = 0;
};
inline std::map<std::string, ProbeCounts>& Probes() {
    static std::map<std::string, ProbeCounts> probes;
    return probes;
}

// Probe controls: slot 1 "Result" is what draw returns (99 makes it throw); slot 2 "Lines" is
// how many random lines it draws.
constexpr int kProbeResultSlot = 1;
constexpr int kProbeLinesSlot = 2;
constexpr int32_t kProbeThrows = 99;
// Slot 4 "Nap": ms the draw sleeps on the engine's clock (a slow frame).
constexpr int kProbeNapSlot = 4;

inline int32_t ProbeDefine(Module* m) {
    DefineControl(*m, 8, 8, "Duration", 1, 1000, 10, 30, 30, kSourceSet, 10, 0);
    DefineControl(*m, 9, 9, "Strength", -10, 10, 1, 1, 1, kSourceSet, 10, 0);
    DefineControl(*m, kProbeResultSlot, 1, "Result", 0, 100, 0, 0, 0, kSourceSet, 10, 0);
    DefineControl(*m, kProbeLinesSlot, 2, "Lines", 0, 100, 0, 100, 0, kSourceSet, 10, 1);
    DefineControl(*m, 3, 3, "Size", 0, 100, 0, 100, 50, kSourceOscillate, 10, 1);
    DefineControl(*m, kProbeNapSlot, 4, "Nap", 0, 1000, 0, 0, 0, kSourceSet, 10, 0);
    ++Probes()[m->name].defines;
    return 0;
}
inline int32_t ProbeDraw(Module* m) {
    ++Probes()[m->name].draws;
    if (m->controls[kProbeResultSlot].value == kProbeThrows) throw std::runtime_error("probe fault");
    if (m->controls[kProbeNapSlot].value > 0) {
        m->context->clock->sleep(static_cast<uint32_t>(m->controls[kProbeNapSlot].value));
    }
    if (m->surface != nullptr) {
        EngineContext& ctx = *m->context;
        m->surface->select_pen(Pen::Solid(1, Colour::Index(ctx.rand() % 236)));
        for (int i = 0; i < m->controls[kProbeLinesSlot].value; ++i) {
            m->surface->line(ctx.rand() % m->width, ctx.rand() % m->height, ctx.rand() % m->width,
                             ctx.rand() % m->height);
        }
    }
    return m->controls[kProbeResultSlot].value;
}
inline int32_t ProbeAllocate(Module* m) {
    ++Probes()[m->name].allocates;
    return 0;
}
inline int32_t ProbeInitialize(Module* m) {
    ++Probes()[m->name].initializes;
    SettleControls(*m->context, *m);
    return 0;
}
inline int32_t ProbeFree(Module* m) {
    ++Probes()[m->name].frees;
    return 0;
}
inline const ModuleOps kProbeOps = {ProbeDefine, ProbeDraw, ProbeAllocate, ProbeInitialize, ProbeFree, nullptr};

}  // namespace mandra::test
