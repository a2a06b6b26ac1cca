// The per-user key/value store: hives, keys and typed values kept as a text file in the
// registry export format. Every operation is safe against other processes using the same file:
// writes take a file lock, re-read the file and replace it atomically, so a write of one value
// never loses another process's write of another value and a crash leaves the old or the new file.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mandra {

enum RegHive : int32_t {
    kHiveCurrentUser = 0,   // HKEY_CURRENT_USER
    kHiveLocalMachine = 1,  // HKEY_LOCAL_MACHINE
    kHiveClassesRoot = 2,   // HKEY_CLASSES_ROOT
};
constexpr int kHiveCount = 3;
const char* HiveName(RegHive hive);

enum RegType : uint32_t {
    kRegString = 1,  // text with its terminating zero
    kRegBytes = 3,   // raw bytes
    kRegNumber = 4,  // 32-bit little-endian
};

// Result codes as the registry gives them.
constexpr int32_t kRegOk = 0;
constexpr int32_t kRegNotFound = 2;
constexpr int32_t kRegAccessDenied = 5;
constexpr int32_t kRegInvalidParameter = 87;
constexpr int32_t kRegMoreData = 234;
constexpr int32_t kRegNoMoreItems = 259;
constexpr int32_t kRegBadKey = 1010;
constexpr int32_t kRegCantWrite = 1013;

// Limits of the registry that callers rely on.
constexpr size_t kRegMaxKeyNameChars = 255;
constexpr size_t kRegMaxValueNameChars = 16383;
constexpr size_t kRegMaxValueBytes = 1 << 20;
constexpr size_t kRegMaxKeyDepth = 512;
constexpr size_t kRegMaxFileBytes = 64u << 20;

struct RegValue {
    std::string name;  // "" is the key's default value
    uint32_t type = kRegBytes;
    std::vector<uint8_t> data;
};

struct RegKey;

// One in-memory tree of the three hives. Key and value names compare without regard to case;
// subkeys enumerate in name order (upper-cased), values in the order they were first written.
// Paths are backslash-separated, relative to a hive or to another key.
class RegistryTree {
public:
    RegistryTree();
    ~RegistryTree();
    RegistryTree(const RegistryTree& other);
    RegistryTree& operator=(const RegistryTree& other);
    RegistryTree(RegistryTree&&) noexcept;
    RegistryTree& operator=(RegistryTree&&) noexcept;

    bool KeyExists(RegHive hive, const std::string& path) const;
    int32_t CreateKey(RegHive hive, const std::string& path);
    // Deletes a key that has no subkeys (kRegAccessDenied when it has some).
    int32_t DeleteKey(RegHive hive, const std::string& path);
    // Deletes a key and everything beneath it.
    int32_t DeleteTree(RegHive hive, const std::string& path);
    // The key must exist; the value is created or replaced.
    int32_t SetValue(RegHive hive, const std::string& path, const std::string& name, uint32_t type,
                     const void* data, size_t size);
    int32_t QueryValue(RegHive hive, const std::string& path, const std::string& name, RegValue* out) const;
    int32_t DeleteValue(RegHive hive, const std::string& path, const std::string& name);
    int32_t EnumKey(RegHive hive, const std::string& path, uint32_t index, std::string* name) const;
    int32_t EnumValue(RegHive hive, const std::string& path, uint32_t index, RegValue* out) const;

    // The whole tree as an export file (CRLF line ends, header line first).
    std::string ToRegText() const;
    // Parses an export file into this tree, replacing it. On a fault returns false with a message
    // naming the line, and leaves the tree empty. With skipped given, faulty lines are left out
    // instead (each one's "line N: reason" appended) and everything else is read; only a file
    // without a single readable line or one larger than kRegMaxFileBytes fails then. A file
    // starting with the UTF-16LE byte-order mark is read as UTF-16LE.
    bool FromRegText(const std::string& text, std::string* error, std::vector<std::string>* skipped = nullptr);
    // Applies an export file on top of this tree ("[-KEY]" and "name"=- delete). The tree is
    // unchanged when the file is faulty.
    bool MergeRegText(const std::string& text, std::string* error);

    // The same keys with the same names, values, types and bytes in the same order.
    bool operator==(const RegistryTree& other) const;

private:
    std::unique_ptr<RegKey> hives_[kHiveCount];
};

// The store file shared by processes. Reads use the cached tree while the file is unchanged.
class RegistryStore {
public:
    explicit RegistryStore(std::string file_path);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    const std::string& path() const { return path_; }

    // Runs f on the current tree (reloaded when another process changed the file).
    void Read(const std::function<void(const RegistryTree&)>& f);
    // Under the file lock: reloads, runs f, and when f returns true and the tree changed, replaces
    // the file atomically. Returns kRegCantWrite when the file cannot be read or written, or when
    // the new text would not read back as the same tree within the reader's size limit (the
    // change is then dropped from memory too, and the reason is on standard error and in
    // last_error()), else kRegOk.
    int32_t Update(const std::function<bool(RegistryTree&)>& f);
    // Why the last read or write of the file failed ("" after a success): the file and the reason.
    std::string last_error();

    // Single operations, each one read or one locked update.
    bool KeyExists(RegHive hive, const std::string& path);
    int32_t CreateKey(RegHive hive, const std::string& path);
    int32_t DeleteKey(RegHive hive, const std::string& path);
    int32_t SetValue(RegHive hive, const std::string& path, const std::string& name, uint32_t type,
                     const void* data, size_t size);
    int32_t QueryValue(RegHive hive, const std::string& path, const std::string& name, RegValue* out);
    int32_t DeleteValue(RegHive hive, const std::string& path, const std::string& name);
    int32_t EnumKey(RegHive hive, const std::string& path, uint32_t index, std::string* name);
    int32_t EnumValue(RegHive hive, const std::string& path, uint32_t index, RegValue* out);

private:
    struct FileStamp {
        uint64_t dev = 0, ino = 0, size = 0;
        int64_t mtime_ns = 0;
        bool exists = false;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp Stamp() const;
    // Loads the file when it changed since the last load. A damaged file is moved aside (only
    // when locked is true; otherwise the lock is taken for it) and the tree starts empty.
    bool Refresh(bool locked);  // false when the file exists but cannot be read
    void SetAsideDamaged(const std::string& reason);
    bool WriteFile(const RegistryTree& tree);
    void Report(const std::string& error);  // on standard error unless just said
    int LockFile();
    void UnlockFile(int fd);

    std::mutex mutex_;  // threads of one process share the cached tree
    std::string path_;
    RegistryTree tree_;
    FileStamp loaded_;
    bool loaded_once_ = false;
    std::string last_error_;
    std::string last_reported_;
};

}  // namespace mandra
