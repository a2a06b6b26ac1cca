// The plug-in loader: plug-in files in the plug-in folder, binding a PlugIn module to its
// library's exports, and the release of the library with the module.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace mandra {

struct Module;

constexpr int32_t kFirstPlugInMenuId = 3001;
constexpr int kPlugInDirBytes = 260;

// "PlugInDir" of the saver key, else the default plug-in folder. On the first look at a folder
// that does not exist yet, the folder is made and the example plug-ins shipped with the program
// are put in it.
std::string PlugInFolder();

// On a user's first run (no saver key yet): the plug-in folder with the example plug-ins.
void PreparePlugInsOnFirstRun();

// Every "*.so" of the plug-in folder (matched without regard to case), in the file system's
// order: append(id, file name) with ids 3001, 3002, ... Returns the number of files.
int32_t ListPlugInFiles(const std::function<void(int32_t id, const std::string& name)>& append);

// Binds module to the library its "PluginPath" names: 1 bound, 0 failed (why, when asked for).
// A failed binding leaves the module without entry operations.
int32_t BindPlugIn(Module* module);
int32_t BindPlugIn(Module* module, std::string* why);

// The export's address, or null. A missing export is reported through the reporter when one is
// set (the configuration dialog sets it while its window exists); elsewhere nothing is shown.
void* RequireExport(void* library, const char* name);
using MissingExportReporter = void (*)(const char* caption, const char* text);
void SetMissingExportReporter(MissingExportReporter reporter);
constexpr const char* kInvalidPlugInCaption = "Invalid Plug-In Module";

// Installs the loader's hooks in the module model and the display loaders. Once, at start-up,
// in every program that plays or edits displays.
void InstallPlugInLoader();

// The dlopen handle of a bound or half-bound module's library (null when none was loaded).
void* PlugInHandleOf(const Module& m);
// Where the program's own copies of the example plug-ins lie (next to the program).
std::string ShippedPlugInFolder();

}  // namespace mandra
