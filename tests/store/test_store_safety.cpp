// What a hostile or damaged file can do to the store: it must never make the store write what
// the next reader would read differently or refuse, and one bad line must not lose the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/registry_store.h"
#include "store/paths.h"
#include "store_fixture.h"

namespace mandra::test {
namespace {

using StoreSafetyTest = StoreTest;

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\r\n";

// A record-form display file built record by record.
struct RecordFile {
    std::string bytes;
    RecordFile() { U32(kRecordMagic); }
    void U32(uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    RecordFile& Add(const std::string& path, const std::string& name, uint32_t type, const std::string& data) {
        U32(static_cast<uint32_t>(path.size() + 1));
        bytes += path;
        bytes += '\0';
        U32(static_cast<uint32_t>(name.size() + 1));
        bytes += name;
        bytes += '\0';
        U32(type);
        U32(static_cast<uint32_t>(data.size()));
        bytes += data;
        return *this;
    }
};

const std::string kOne("\x01\0\0\0", 4);

// The store file as a fresh process reads it: strictly, so any line the writer got wrong fails.
RegistryTree ReadStrictly(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    RegistryTree t;
    if (!t.FromRegText(s.str(), error)) ADD_FAILURE() << *error;
    return t;
}

// Key paths and value names that once reached the store file raw. Each is followed by a record
// whose key cannot be created, so the import fails; nothing of the file may stay behind.
TEST_F(StoreSafetyTest, AFailedRecordImportLeavesTheStoreAsItWas) {
    CreateSaverKey();
    const int32_t speed = 7;
    ASSERT_TRUE(WriteSaverValue("Speed", kRegNumber, &speed, 4));
    const std::string injected = "X]\r\n[HKEY_LOCAL_MACHINE\\Software\\Player]\r\n@=\"/tmp/evil\"\r\n[HKEY_CURRENT_USER\\Y";
    struct Case { const char* what; std::string path, name; };
    const Case cases[] = {
        {"line break in the key path", "Palette\r\nX", "RedEffect"},
        {"injected keys in the key path", injected, "v"},
        {"line break in the value name", "Palette", "Red\r\n\"AutoRun\"=hex:01"},
        {"bare line feed in the value name", "Palette", "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordFile f;
        f.Add(c.path, c.name, kRegBytes, kOne).Add("Modules\\\\Empty", "x", kRegBytes, kOne);
        WriteFile(home_ + "/hostile.MDR", f.bytes);
        EXPECT_EQ(ImportRecordDisplayFile("Hostile", home_ + "/hostile.MDR"), 0);

        std::string error;
        const RegistryTree t = ReadStrictly(StoreFilePath(), &error);
        EXPECT_FALSE(t.KeyExists(kHiveCurrentUser, LegacyDisplayKeyPath("Hostile"))) << "the subtree stays";
        EXPECT_FALSE(t.KeyExists(kHiveLocalMachine, "Software\\Player"));
        EXPECT_EQ(t.QueryValue(kHiveCurrentUser, kSaverKeyPath, "AutoRun", nullptr), kRegNotFound);
        RegValue v;
        ASSERT_EQ(t.QueryValue(kHiveCurrentUser, kSaverKeyPath, "Speed", &v), kRegOk);
        EXPECT_EQ(v.data, (std::vector<uint8_t>{7, 0, 0, 0}));
    }
}

// The same file through the loaders that convert it: the saver's open, render --file, import.
TEST_F(StoreSafetyTest, HostileRecordFilesLoadNothingAndKeepTheSettings) {
    CreateSaverKey();
    ASSERT_TRUE(WriteSaverString("Active", "Mine"));
    RecordFile f;
    f.Add("Modules\\Bezier\nX", "Control4", kRegBytes, kOne).Add("Modules\\\\Empty", "x", kRegBytes, kOne);
    WriteDisplay("Hostile", f.bytes);
    EXPECT_EQ(LoadDisplayFile(io_, "Hostile"), 1);  // an empty display, as a failed conversion gives
    EXPECT_EQ(Count(kTypeBezier), 0);
    WriteFile(home_ + "/Other.MDR", f.bytes);
    EXPECT_EQ(ImportDisplayFile(io_, home_ + "/Other.MDR", nullptr, nullptr), 0);
    std::string error;
    const RegistryTree t = ReadStrictly(StoreFilePath(), &error);
    EXPECT_FALSE(t.KeyExists(kHiveCurrentUser, std::string(kSaverKeyPath) + "\\Saved"));
    std::string active;
    ASSERT_TRUE(ReadSaverString("Active", &active));
    EXPECT_EQ(active, "Mine");
}

// The writer refuses what the next reader would refuse: a store beyond the reader's size limit.
TEST_F(StoreSafetyTest, AStoreTooLargeToReadIsNeverWritten) {
    CreateSaverKey();
    RegistryStore& store = UserStore();
    const std::string before = ReadFile(StoreFilePath());
    const std::vector<uint8_t> mega(kRegMaxValueBytes, 0xAB);  // three bytes of text each
    testing::internal::CaptureStderr();
    const int32_t w = store.Update([&](RegistryTree& t) {
        for (int i = 0; i < 23; ++i) {
            t.SetValue(kHiveCurrentUser, kSaverKeyPath, "Big" + std::to_string(i), kRegBytes, mega.data(), mega.size());
        }
        return true;
    });
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w, kRegCantWrite);
    EXPECT_EQ(ReadFile(StoreFilePath()), before);
    EXPECT_NE(message.find(StoreFilePath()), std::string::npos) << message;
    EXPECT_NE(store.last_error().find("more than"), std::string::npos) << store.last_error();
    EXPECT_EQ(store.QueryValue(kHiveCurrentUser, kSaverKeyPath, "Big0", nullptr), kRegNotFound);
}

// One damaged line costs that line only: the others are read, the file is kept aside and the
// skipped lines are named on standard error.
TEST_F(StoreSafetyTest, EveryLineThatParsesIsRead) {
    struct Case { const char* what; std::string text; std::string skipped_line; };
    const std::string key = "[HKEY_CURRENT_USER\\Control Panel\\Screen Saver.Mandra]\r\n";
    const std::string before = "\"Active\"=\"Mine\"\r\n";
    const std::string after = "\"Speed\"=dword:00000007\r\n";
    const Case cases[] = {
        {"a bad value line", kHeader + key + before + "\"Broken\"=dword:xyz\r\n" + after, "line 4"},
        {"a bad hex continuation", kHeader + key + before + "\"B\"=hex:01,zz,\\\r\n  02\r\n" + after, "line 5"},
        {"stray text", kHeader + key + before + "garbage here\r\n" + after, "line 4"},
        {"a bad key and its values",
         kHeader + key + before + after + "[HKEY_NOWHERE\\x]\r\n\"v\"=dword:1\r\n" +
             "[HKEY_CURRENT_USER\\Other]\r\n\"w\"=dword:2\r\n",
         "line 5"},
        {"a damaged header", std::string("Windows Registry Editor Versoin 5.00\r\n") + key + before + after, "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        WriteFile(StoreFilePath(), c.text);
        RegistryStore store(StoreFilePath());
        testing::internal::CaptureStderr();
        RegValue v;
        EXPECT_EQ(store.QueryValue(kHiveCurrentUser, kSaverKeyPath, "Active", &v), kRegOk);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_EQ(store.QueryValue(kHiveCurrentUser, kSaverKeyPath, "Speed", &v), kRegOk);
        EXPECT_EQ(v.data, (std::vector<uint8_t>{7, 0, 0, 0}));
        EXPECT_NE(message.find(c.skipped_line), std::string::npos) << message;
        int aside = 0;
        for (const auto& e : std::filesystem::directory_iterator(home_)) {
            if (e.path().filename().string().find("registry.reg.damaged-") == 0) {
                ++aside;
                EXPECT_EQ(ReadFile(e.path()), c.text);
            }
        }
        EXPECT_EQ(aside, 1);
        // The store file now holds what was read, and another process reads it without complaint.
        std::string error;
        const RegistryTree t = ReadStrictly(StoreFilePath(), &error);
        EXPECT_EQ(t.QueryValue(kHiveCurrentUser, kSaverKeyPath, "Active", nullptr), kRegOk);
    }
}

// A store that cannot be read is reported with its name and the reason, and never overwritten.
TEST_F(StoreSafetyTest, AnUnreadableStoreIsReportedAndKept) {
    std::filesystem::create_directories(StoreFilePath());  // reading a folder fails with EISDIR
    RegistryStore store(StoreFilePath());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.KeyExists(kHiveCurrentUser, "Control Panel"));
    EXPECT_EQ(store.CreateKey(kHiveCurrentUser, "X"), kRegCantWrite);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(StoreFilePath()), std::string::npos) << message;
    EXPECT_NE(message.find("Is a directory"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_directory(StoreFilePath()));
}

// The registry editor writes version 5.00 files as UTF-16LE with a byte-order mark.
TEST_F(StoreSafetyTest, Utf16FilesImport) {
    const std::string text = std::string(kHeader) + "\r\n[HKEY_CURRENT_USER\\Caf\xC3\xA9]\r\n\"Name\"=\"na\xC3\xAFve \xF0\x9F\x8E\xB5\"\r\n";
    std::string utf16 = "\xFF\xFE";
    for (size_t i = 0; i < text.size();) {
        // Decode one UTF-8 sequence of the test text and write it as UTF-16LE.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += 1 + extra;
        auto unit = [&](uint32_t u) {
            utf16 += static_cast<char>(u & 0xFF);
            utf16 += static_cast<char>(u >> 8);
        };
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    RegistryTree t;
    std::string error;
    ASSERT_TRUE(t.MergeRegText(utf16, &error)) << error;
    RegValue v;
    ASSERT_EQ(t.QueryValue(kHiveCurrentUser, "Caf\xC3\xA9", "Name", &v), kRegOk);
    EXPECT_EQ(std::string(v.data.begin(), v.data.end()), std::string("na\xC3\xAFve \xF0\x9F\x8E\xB5", 11) + '\0');
}

}  // namespace
}  // namespace mandra::test
