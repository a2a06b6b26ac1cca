// What `mandra plugins list` shows: every plug-in file and whether it binds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mandra {

struct PlugInReport {
    int32_t id = 0;
    std::string file;
    bool binds = false;
    std::string why;                     // when it does not bind
    std::vector<std::string> controls;   // "slot: name" of the controls it defines
};

// Binds every file of the plug-in folder to a module of its own, outside any run.
std::vector<PlugInReport> CheckPlugInFiles();

}  // namespace mandra
