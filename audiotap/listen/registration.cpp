/*
 * Enters this program in the store as the companion player, or takes it out again. Each operation
 * reads the current player and makes its changes inside one UserStore().Update callback, which
 * reports through captured variables: `other` names a player that keeps its place, and `result`
 * holds a store error. Both are examined once Update has returned.
 */
#include "audiotap/listen/registration.h"

#include <unistd.h>

#include <cstdint>

#include "platform/registry_store.h"
#include "sound/companion_player.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

const char kListenProgramName[] = "mandra-listen";

// A missing value, one of another type and an empty string all come back as empty, which the
// callers take as no player registered.
std::string RegisteredPlayer(const RegistryTree& t) {
    RegValue value;
    if (t.QueryValue(kHiveLocalMachine, kPlayerMachineKey, "", &value) != kRegOk || value.type != kRegString) return {};
    // The path is stored with its terminating zero, which must go before it can equal a plain
    // string.
    std::string path(value.data.begin(), value.data.end());
    while (!path.empty() && path.back() == '\0') path.pop_back();
    return path;
}

// Looks at the last path component alone, so a copy in any folder counts.
bool IsListenProgram(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1) == kListenProgramName;
}

// A failed X_OK check covers a program that is gone as well as one that cannot be executed.
bool MayReplace(const std::string& registered, const std::string& ours) {
    return registered.empty() || registered == ours || IsListenProgram(registered) ||
           access(registered.c_str(), X_OK) != 0;
}

// Deletes a key left with neither values nor subkeys.
void DeleteIfEmpty(RegistryTree& t, RegHive hive, const char* path) {
    RegValue value;
    std::string name;
    // Index 0 asks for the first item. Both calls must say there are no more; any other answer,
    // errors included, keeps the key.
    if (t.EnumValue(hive, path, 0, &value) == kRegNoMoreItems && t.EnumKey(hive, path, 0, &name) == kRegNoMoreItems) {
        t.DeleteKey(hive, path);
    }
}

std::string CannotWrite() { return "cannot write the store " + UserStore().path(); }

}  // namespace

bool RegisterAsPlayer(const std::string& executable_path, Registration mode, std::string* error) {
    std::string other;
    int32_t result = kRegOk;
    const int32_t written = UserStore().Update([&](RegistryTree& t) {
        const std::string registered = RegisteredPlayer(t);
        // Registration::Always skips this check and overwrites whatever is there.
        if (mode == Registration::IfFree && !MayReplace(registered, executable_path)) {
            other = registered;
            return false;
        }
        const uint32_t version = kPlayerStructVersion;
        result = t.CreateKey(kHiveLocalMachine, kPlayerMachineKey);
        if (result == kRegOk) {
            result = t.SetValue(kHiveLocalMachine, kPlayerMachineKey, "", kRegString, executable_path.c_str(),
                                executable_path.size() + 1);
        }
        // Each step runs only if the one before succeeded, so `result` keeps the first failure.
        if (result == kRegOk) result = t.CreateKey(kHiveCurrentUser, kPlayerUserKey);
        if (result == kRegOk) {
            result = t.SetValue(kHiveCurrentUser, kPlayerUserKey, "StructVer", kRegNumber, &version, sizeof version);
        }
        return result == kRegOk;
    });
    // Tested before the codes: a refusal leaves `result` at kRegOk, and only `other` tells why
    // nothing was written.
    if (!other.empty()) {
        *error = "the companion player " + other + " is registered; it keeps its place (--register replaces it)";
        return false;
    }
    if (result != kRegOk || written != kRegOk) {
        *error = CannotWrite();
        return false;
    }
    return true;
}

bool UnregisterAsPlayer(const std::string& executable_path, std::string* error) {
    std::string other;
    int32_t result = kRegOk;
    const int32_t written = UserStore().Update([&](RegistryTree& t) {
        const std::string registered = RegisteredPlayer(t);
        if (registered.empty()) return false;  // nothing to remove
        // Stricter than MayReplace: a mandra-listen at another path that can still be executed
        // keeps its registration.
        if (registered != executable_path &&
            !(IsListenProgram(registered) && access(registered.c_str(), X_OK) != 0)) {
            other = registered;
            return false;
        }
        result = t.DeleteValue(kHiveLocalMachine, kPlayerMachineKey, "");
        // The code is not kept, so a missing "StructVer" does not make the removal fail.
        t.DeleteValue(kHiveCurrentUser, kPlayerUserKey, "StructVer");
        // The keys go only after their values, and only if nothing else is stored under them.
        DeleteIfEmpty(t, kHiveLocalMachine, kPlayerMachineKey);
        DeleteIfEmpty(t, kHiveCurrentUser, kPlayerUserKey);
        return true;
    });
    if (!other.empty()) {
        *error = "the registered companion player is " + other + ", not this program; it is left in place";
        return false;
    }
    if (result != kRegOk || written != kRegOk) {
        *error = CannotWrite();
        return false;
    }
    return true;
}

}  // namespace mandra
