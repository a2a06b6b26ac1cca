// The saver key of the current user with its options and working values, the value helpers the
// rest of the program uses, and the legacy display subtree.
#pragma once
#include <cstdint>
#include <string>

#include "core/options.h"
#include "platform/registry_store.h"

namespace mandra {

struct EngineContext;
struct DisplayIo;

constexpr char kSaverKeyWord[] = "Screen Saver.Mandra";
constexpr char kSaverKeyPath[] = "Control Panel\\Screen Saver.Mandra";
constexpr char kWinlogonKeyPath[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr char kGracePeriodValue[] = "ScreenSaverGracePeriod";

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

// "FrameRate" as stored, kFrameRateAbsent when it is not: the two mean different paces.
int32_t ReadFrameRateOption();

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
