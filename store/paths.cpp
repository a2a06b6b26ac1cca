/*
 * Works out where state lives from the environment, afresh on each call. MANDRA_HOME overrides
 * both the configuration and the data base and is used as it stands, while the XDG bases get
 * "/mandra" appended. Only MakeFolders touches the disk.
 */
#include "store/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace mandra {

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return (v != nullptr && v[0] != '\0') ? std::string(v) : fallback;
}

std::string Home() { return EnvOr("HOME", "/tmp"); }

std::string MandraHome() { return EnvOr("MANDRA_HOME", ""); }

}  // namespace

std::string ConfigFolder() {
    const std::string home = MandraHome();
    if (!home.empty()) return home;
    return EnvOr("XDG_CONFIG_HOME", Home() + "/.config") + "/mandra";
}

std::string DataFolder() {
    const std::string home = MandraHome();
    if (!home.empty()) return home;
    return EnvOr("XDG_DATA_HOME", Home() + "/.local/share") + "/mandra";
}

std::string StoreFilePath() { return ConfigFolder() + "/registry.reg"; }
std::string DefaultDisplaysFolder() { return DataFolder() + "/displays"; }
std::string DefaultPluginFolder() { return DataFolder() + "/plugins"; }
std::string DefaultCaptureFolder() { return DataFolder() + "/captures"; }

bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    // Parents come first: "/a/b" makes "/a" at i = 2, then "/a/b" at i = 4. Starting at 1 skips
    // the empty part before a leading slash.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            const std::string part = folder.substr(0, i);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    // mkdir also reports EEXIST for a plain file, so the final path is checked to be a folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string ExpandHome(const std::string& path) {
    if (path == "~") return Home();
    // "~name" is left unchanged.
    if (path.size() > 1 && path[0] == '~' && path[1] == '/') return Home() + path.substr(1);
    return path;
}

}  // namespace mandra
