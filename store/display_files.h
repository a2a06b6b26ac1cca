// Display files (.MDR): the text form written and read here, the older record form converted on
// load, import and open; display names and the saved-displays folder.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/module.h"

namespace mandra {

struct EngineContext;

constexpr uint32_t kTextMagic = 0x42004201;    // "Magic" of "Header"
constexpr uint32_t kRecordMagic = 0x42004200;  // first four bytes of the record form
constexpr char kDisplayExtension[] = ".MDR";
constexpr char kTestingDisplayName[] = "Testing Current Settings";
constexpr char kPreviewDisplayName[] = "Preview";
constexpr char kSoundSettingsDisplayName[] = "[R] Saved Sound Settings";
constexpr char kScratchDisplayName[] = "Scratch";
constexpr int kDisplayNameBytes = 128;  // "Active" holds at most 127 characters
constexpr size_t kRecordMaxKeyPath = 260;
constexpr size_t kRecordMaxValueName = 260;
constexpr size_t kRecordMaxData = 1024;

// What the display operations work on: the engine, its loaded display and the run's environment.
struct DisplayIo {
    EngineContext* ctx = nullptr;
    Display* display = nullptr;
    ModuleEnvironment env{};
    // Set for the whole of a load so the palette thread computes nothing meanwhile (may be null).
    std::atomic<int32_t>* palette_pause = nullptr;
    // In the configuration dialog no sound source is replaced at load.
    bool in_dialog = false;
    // Binds the plug-in of a PlugIn module from its "PluginPath"; 1 on success. Without a binder
    // a PlugIn module cannot be bound.
    std::function<int32_t(Module&)> bind_plugin;
    // When set, a save writes these 236 colours as the custom palette (capture of the live colours).
    const Rgb* shown_colours = nullptr;
    // Called by OpenDisplayFile after a record-form conversion (the run's start-up settings).
    std::function<void()> read_startup_settings;
};

// Replaces every character that is not an ASCII letter or digit or one of the 24 allowed
// characters by "_", in place. Also keeps a name from naming a path outside its folder.
void SanitizeDisplayName(std::string& name);
bool DisplayNameCharAllowed(unsigned char c);

// The saved-displays folder: "MandraSav" of the saver key, else DefaultDisplaysFolder().
std::string SavedDisplaysFolder();
// folder/name.MDR; an existing file whose name differs only in case is the one returned.
std::string DisplayFileIn(const std::string& folder, const std::string& name);
std::string DisplayFilePath(const std::string& name);
bool DisplayFileExists(const std::string& name);

// Writes the loaded display as folder/name.MDR (name is sanitised in place). 1 on success.
int32_t SaveDisplayFile(DisplayIo& io, std::string& name, const std::string& folder);
int32_t SaveDisplay(DisplayIo& io, std::string& name);
// Writes the saved display name into folder as a save writes it: loaded, then written in the
// text form, so an exported file is always in the canonical form. Sections of module types this
// build has no operations for are copied from the stored file as they stand. written (may be
// null) receives the file's path. 1 on success.
int32_t ExportDisplayFile(DisplayIo& io, const std::string& name, const std::string& folder, std::string* written);
// Export to a chosen file: its folder and base name are taken, so the file always ends in ".MDR".
int32_t ExportDisplayTo(DisplayIo& io, const std::string& chosen_path);
// The text of a display file as a save writes it (for tests and for "mandra displays show").
std::string DisplayFileText(const DisplayIo& io);
// 1 when loaded with a module (text form) or converted (record form); 0 when the file does not
// exist or a plug-in cannot be bound.
int32_t LoadDisplayFile(DisplayIo& io, const char* name);
int32_t DeleteDisplayFile(const char* name);
int32_t CountDisplayFiles();
// The names of the display files in the saved-displays folder, sorted without regard to case.
std::vector<std::string> ListDisplayNames();
// Replaces the loaded display by one module of type with the default palette, saves it as name
// and records name as the loaded display's name.
int32_t CreateSingleModuleDisplay(DisplayIo& io, int32_t type, const char* name);
int32_t DisplaySectionUsed(const char* name, const char* section);
bool IsRecordDisplayFile(const std::string& path);
int32_t ImportRecordDisplayFile(const char* display_name, const std::string& path);

// Asked before an import overwrites an existing display; true proceeds.
using OverwriteQuestion = std::function<bool(const std::string& name)>;
constexpr char kOverwriteCaption[] = "Settings by this name already exist!";
// The question's text for name.
std::string OverwriteQuestionText(const std::string& name);
// Imports a display file from anywhere into the saved-displays folder. imported_name (may be null)
// receives the display's name. 1 on success.
int32_t ImportDisplayFile(DisplayIo& io, const std::string& path, const OverwriteQuestion& ask,
                          std::string* imported_name);
// The saver's start with a display file on its command line. kept_active receives the "Active"
// to write back when the run ends.
int32_t OpenDisplayFile(DisplayIo& io, const std::string& command_line, std::string* kept_active);
// The same with the command line's words already split (the program's arguments), so a path
// with blanks stays one word.
int32_t OpenDisplayFileWords(DisplayIo& io, const std::vector<std::string>& words, std::string* kept_active);

// Case-insensitive match of a file name against a mask with "*" and "?".
bool MaskMatches(const std::string& mask, const std::string& file_name);

}  // namespace mandra
