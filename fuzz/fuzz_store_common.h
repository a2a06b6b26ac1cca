// What the store's fuzz targets share: a private user folder, and the read-back check that the
// store file on disk is what a fresh reader reads without a complaint, the same as the tree the
// writer kept.
#pragma once
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry_store.h"
#include "store/paths.h"
#include "store/saver_key.h"

namespace mandra::fuzz {

inline void UsePrivateHome(const char* what) {
    // A memory file system where there is one: every store write is flushed to disk.
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string folder = std::string(base) + "/mandra-" + what + "-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    setenv("MANDRA_HOME", folder.c_str(), 1);
    const std::string shm = std::string("/mandra-") + what + "-" + std::to_string(getpid());
    setenv("MANDRA_SHM", shm.c_str(), 1);
}

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

[[noreturn]] inline void Fault(const std::string& why) {
    std::fprintf(stderr, "read-back fault: %s\n", why.c_str());
    std::abort();
}

// The store file reads strictly (no skipped line) to the tree the process holds.
inline void CheckStoreReadsBack() {
    const std::string path = StoreFilePath();
    if (access(path.c_str(), F_OK) != 0) return;
    const std::string text = ReadWhole(path);
    if (text.size() > kRegMaxFileBytes) Fault("the store file is larger than its reader takes");
    RegistryTree on_disk;
    std::string error;
    if (!on_disk.FromRegText(text, &error)) Fault("the store file does not read: " + error);
    bool same = false;
    UserStore().Read([&](const RegistryTree& held) { same = held == on_disk; });
    if (!same) Fault("the store file reads back differently from what was written");
}

// The copies a damaged store file leaves beside it, which would pile up over a run.
inline void RemoveDamagedCopies() {
    const std::string folder = ConfigFolder();
    const std::string prefix = "registry.reg.damaged-";
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            if (std::string(e->d_name).rfind(prefix, 0) == 0) unlink((folder + "/" + e->d_name).c_str());
        }
        closedir(dir);
    }
}

}  // namespace mandra::fuzz
