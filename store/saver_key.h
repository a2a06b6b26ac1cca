// The saver key of the current user with its options and working values, the value helpers the
// rest of the program uses, and the legacy display subtree.
#pragma once
#include <cstdint>
#include <string>

#include "platform/registry_store.h"

namespace mandra {

struct EngineContext;
struct DisplayIo;

constexpr char kSaverKeyWord[] = "Screen Saver.Mandra";
constexpr char kSaverKeyPath[] = "Control Panel\\Screen Saver.Mandra";
constexpr char kWinlogonKeyPath[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr char kGracePeriodValue[] = "ScreenSaverGracePeriod";
constexpr int32_t kDefaultGracePeriod = 6;

// The process's store: the file StoreFilePath() names (re-opened when $MANDRA_HOME changes).
RegistryStore& UserStore();

// Zero-fills buffer, then reads the saver key's value. 0 when the key or value is absent or the
// value is larger than size.
int32_t ReadSaverValue(const char* name, void* buffer, uint32_t size);
// Writes a value of the existing saver key (never creates it); size 0 deletes the value.
int32_t WriteSaverValue(const char* name, uint32_t type, const void* data, uint32_t size);
bool SaverKeyExists();
// Creates the saver key (start-up does this after noting whether it existed).
int32_t CreateSaverKey();

// Convenience over ReadSaverValue/WriteSaverValue for the saver key's texts and numbers.
bool ReadSaverString(const char* name, std::string* out, uint32_t buffer_size = 260);
int32_t WriteSaverString(const char* name, const std::string& text);
bool ReadSaverInt(const char* name, int32_t* out);

bool KeyExists(RegHive root, const std::string& path);
int32_t CreateKey(RegHive root, const std::string& path);  // registry result code
// Deletes root\path with all its subkeys. kRegBadKey for an empty path (nothing is touched).
int32_t DeleteKeyTree(RegHive root, const std::string& path);

// A string value (with its terminating zero); the key is created as needed.
int32_t WriteRegString(RegHive root, const std::string& path, const char* name, const std::string& text);
// Zero-fills buffer and reads a value of at most size bytes into it.
int32_t ReadRegString(RegHive root, const std::string& path, const char* name, char* buffer, uint32_t size);
// A value of any type; the key is created as needed.
int32_t WriteRegValue(RegHive root, const std::string& path, const char* name, uint32_t type, const void* data,
                      uint32_t size);

// "FrameRate" not stored: the run paces itself to the screen's refresh rate. Distinct from a
// stored 0, which means no pace at all.
constexpr int32_t kFrameRateAbsent = -1;

// The saver-wide options, one 32-bit number each.
struct GlobalOptions {
    int32_t priority = 0x40;     // "Priority": 0x40 low, 0x20 normal
    int32_t preview = 1;         // "Preview"
    int32_t slow_cpu = 1;        // "SlowCPU"
    int32_t show_info = 1;       // "ShowInfo"
    int32_t show_name = 0;       // "ShowName": seconds, 0..120
    int32_t brightness = 100;    // "Brightness": percent, 0..200
    int32_t auto_run = 0;        // "AutoRun"
    int32_t auto_gain = 1;       // "AutoGain"
    int32_t blank_timeout = 241; // "BlankTimeout": minutes, 241 never
    int32_t capture_scale = 100; // "CaptureScale": percent, 1..100
    int32_t capture_tile = 0;    // "CaptureTile"
    int32_t homing_rate = 10;    // "HomingRate": 0..1000
    int32_t duration_mod = 0;    // "DurationMod": -100..100 seconds
    int32_t disable_mouse = 0;   // "DisableMouse"
    int32_t grace_period = kDefaultGracePeriod;  // seconds before a password is asked, 0..900
    int32_t speed = 0;           // "Speed": 0 fast .. 30 slow
    int32_t frame_rate = kFrameRateAbsent;  // "FrameRate": 0 no pace, 1..240 that rate
};

// One option as users and scripts see it.
struct OptionInfo {
    const char* name;  // the value name ("GracePeriod" for the system's grace period)
    int32_t GlobalOptions::*field;
    int32_t lo, hi;
};
extern const OptionInfo kOptionTable[];
extern const int kOptionCount;
const OptionInfo* FindOption(const char* name);  // case-insensitive; nullptr when unknown
// Checks a value against the option's range (Priority accepts 0x20 and 0x40 only).
bool OptionValueValid(const OptionInfo& option, int32_t value);

// Loads the options. When ctx is given, SlowCPU and AutoGain are mirrored into its shared block
// and sound is allowed on palette and modules (when the saver key opens). default_speed is used
// when "Speed" is absent (nullptr gives 0).
void LoadGlobalOptions(GlobalOptions& options, EngineContext* ctx, int32_t (*default_speed)() = nullptr);
// Writes the options; single failures are not reported.
void SaveGlobalOptions(const GlobalOptions& options);

// The legacy subtree "Control Panel\<key word>\Saved\<name>".
std::string LegacyDisplayKeyPath(const std::string& name);
// Loads a legacy display into io's display. 1 when a module key was found, 0 otherwise (also when
// a plug-in cannot be bound).
int32_t LoadRegistryDisplay(DisplayIo& io, const char* name);
int32_t DeleteRegistryDisplay(const char* name);
// Moves every legacy display into a display file of the saved-displays folder, then deletes the
// subtree. progress (may be nullptr) is told "Updating: <name>" at position 85.
void MigrateRegistryDisplays(DisplayIo& io, void (*progress)(void* user, int32_t position, const char* text),
                             void* progress_user);

}  // namespace mandra
