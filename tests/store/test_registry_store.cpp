/*
 * Checks a registry kept in ordinary memory and files: RegistryTree holds keys and values and
 * converts them to and from registry export text, and RegistryStore keeps such a tree in one file.
 * The first tests work on trees alone, covering names, limits, the text form and merging. The
 * later ones open stores on the file in the test's home and check that writes from other store
 * objects and other processes survive, also when a writer is killed. The key has to exist before a
 * value can be set in it, so the tests create it first.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/registry_store.h"
#include "store/paths.h"
#include "store_fixture.h"

namespace mandra::test {
namespace {

using RegistryStoreTest = StoreTest;

// Adds no terminating zero; a case that wants one in its data has to include it in the string.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Keys and values are ordered by different rules. Keys come out sorted without regard to case, so
// Beta, alpha, Gamma are listed as alpha, Beta, Gamma in the spelling they were created with;
// values come out in the order they were first set.
TEST_F(RegistryStoreTest, NamesIgnoreCaseAndEnumerateInRegistryOrder) {
    RegistryTree t;
    ASSERT_EQ(t.CreateKey(kHiveCurrentUser, "Software\\Beta"), kRegOk);
    ASSERT_EQ(t.CreateKey(kHiveCurrentUser, "SOFTWARE\\alpha"), kRegOk);
    // Creating a deep path creates the keys on the way, so Gamma is listed below although it was
    // never created by itself.
    ASSERT_EQ(t.CreateKey(kHiveCurrentUser, "software\\Gamma\\Deep"), kRegOk);
    EXPECT_TRUE(t.KeyExists(kHiveCurrentUser, "sOfTwArE\\GAMMA\\deep"));
    EXPECT_FALSE(t.KeyExists(kHiveLocalMachine, "Software"));
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; t.EnumKey(kHiveCurrentUser, "Software", i, &name) == kRegOk; ++i) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
    // Three keys have indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(t.EnumKey(kHiveCurrentUser, "Software", 3, &name), kRegNoMoreItems);

    const int32_t one = 1;
    t.SetValue(kHiveCurrentUser, "Software", "Zed", kRegBytes, &one, 4);
    t.SetValue(kHiveCurrentUser, "Software", "Able", kRegBytes, &one, 4);
    t.SetValue(kHiveCurrentUser, "Software", "ZED", kRegNumber, &one, 4);  // replaces, keeps its place
    RegValue v;
    ASSERT_EQ(t.EnumValue(kHiveCurrentUser, "Software", 0, &v), kRegOk);
    // Setting "ZED" changed the type but kept the first spelling and the first place.
    EXPECT_EQ(v.name, "Zed");
    EXPECT_EQ(v.type, kRegNumber);
    ASSERT_EQ(t.EnumValue(kHiveCurrentUser, "Software", 1, &v), kRegOk);
    EXPECT_EQ(v.name, "Able");
    EXPECT_EQ(t.EnumValue(kHiveCurrentUser, "Software", 2, &v), kRegNoMoreItems);
}

// The length limit is for one part of the path: 255 characters pass and 256 do not. Empty parts
// are refused wherever they stand: in the middle, at the start or at the end.
TEST_F(RegistryStoreTest, KeyAndValueLimits) {
    RegistryTree t;
    struct Case { std::string path; int32_t result; };
    const Case cases[] = {
        {std::string(255, 'k'), kRegOk},
        {std::string(256, 'k'), kRegBadKey},
        {"a\\\\b", kRegBadKey},
        {"\\lead", kRegBadKey},
        {"trail\\", kRegBadKey},
        {"line\nbreak", kRegBadKey},  // the export text could not carry it on one line
        {"car\rriage", kRegBadKey},
        {std::string("nul\0x", 5), kRegBadKey},
    };
    for (const Case& c : cases) EXPECT_EQ(t.CreateKey(kHiveCurrentUser, c.path), c.result) << c.path;
    // Setting a value does not create its key.
    EXPECT_EQ(t.SetValue(kHiveCurrentUser, "missing", "v", kRegBytes, "x", 1), kRegNotFound);
    std::vector<uint8_t> huge(kRegMaxValueBytes + 1);
    // The empty path is the hive's root, which needs no creating, so the refusals here and below
    // come from the size and the name. This size is one byte over the limit.
    EXPECT_EQ(t.SetValue(kHiveCurrentUser, "", "v", kRegBytes, huge.data(), huge.size()), kRegInvalidParameter);
    EXPECT_EQ(t.SetValue(kHiveCurrentUser, "", "Auto\r\nRun", kRegBytes, "x", 1), kRegInvalidParameter);
}

// Covers the values whose form in the text is hard to tell apart: strings with and without a
// closing zero, a number of two bytes, empty data, the unnamed value and a type without a name of
// its own. Each must come back with the same type and bytes.
TEST_F(RegistryStoreTest, ExportTextRoundTrips) {
    RegistryTree t;
    t.CreateKey(kHiveCurrentUser, "Control Panel\\Screen Saver.Mandra");
    t.CreateKey(kHiveClassesRoot, ".MDR");
    t.CreateKey(kHiveLocalMachine, "Empty\\Key");
    struct Case { const char* name; uint32_t type; std::vector<uint8_t> data; };
    std::vector<uint8_t> long_bytes(708);
    for (size_t i = 0; i < long_bytes.size(); ++i) long_bytes[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> with_zero = Bytes(std::string("Text\0", 5));
    // The counts 11 and 6 take in the literal's own terminator as well as the zero written out, so
    // these two strings end in two zeros; with_zero ends in one.
    const Case cases[] = {
        {"Active", kRegString, with_zero},
        {"NoZero", kRegString, Bytes("C:\\Mandra")},                    // as setup writes folders
        {"Quote \"and\\ slash", kRegString, Bytes(std::string("say \"hi\"\\\0", 11))},
        {"Lines", kRegString, Bytes(std::string("a\r\nb\0", 6))},
        {"Speed", kRegNumber, {4, 0, 0, 0}},
        {"Short number", kRegNumber, {4, 0}},
        {"Priority", kRegBytes, {0x40, 0, 0, 0}},
        {"Custom", kRegBytes, long_bytes},
        {"Empty", kRegBytes, {}},
        {"", kRegString, with_zero},
        {"Odd type", 7, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(t.SetValue(kHiveCurrentUser, "Control Panel\\Screen Saver.Mandra", c.name, c.type, c.data.data(),
                             c.data.size()),
                  kRegOk);
    }
    const std::string text = t.ToRegText();
    // rfind with position 0 asks whether the text starts with the header and the blank line.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n", 0), 0u);
    // The bytes 04 00 00 00 are read with the lowest first and written as eight hex digits.
    EXPECT_NE(text.find("\"Speed\"=dword:00000004\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Priority\"=hex:40,00,00,00\r\n"), std::string::npos);
    // The closing zero is implied by the quoted form. NoZero must come back without one, so it
    // cannot be written in the same way.
    EXPECT_NE(text.find("\"Active\"=\"Text\"\r\n"), std::string::npos);
    // A key without values still needs its line, or it would be lost in the round trip.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Empty\\Key]\r\n"), std::string::npos);
    RegistryTree back;
    std::string error;
    ASSERT_TRUE(back.FromRegText(text, &error)) << error;
    for (const Case& c : cases) {
        RegValue v;
        ASSERT_EQ(back.QueryValue(kHiveCurrentUser, "Control Panel\\Screen Saver.Mandra", c.name, &v), kRegOk) << c.name;
        EXPECT_EQ(v.type, c.type) << c.name;
        EXPECT_EQ(v.data, c.data) << c.name;
    }
    EXPECT_TRUE(back.KeyExists(kHiveLocalMachine, "Empty\\Key"));
    EXPECT_TRUE(back.KeyExists(kHiveClassesRoot, ".mdr"));
    // Writing the tree that was read back gives the same text, so the order of keys and values
    // survives too.
    EXPECT_EQ(back.ToRegText(), text);
}

TEST_F(RegistryStoreTest, FaultyTextIsRefusedWithTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "header"},
        {"REGEDIT5\r\n", "header"},
        {"Windows Registry Editor Version 5.00\r\n\"v\"=dword:1\r\n", "line 2"},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_USERS\\x]\r\n", "line 2"},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\x]\r\n\"v\"=dword:123456789\r\n", "line 3"},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\x]\r\n\"v\"=hex:4g\r\n", "line 3"},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\x]\r\n\"v\"=hex:01,\\\r\n", "continuation"},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\x]\r\n\"v=\"a\"\r\n", "line 3"},
        {"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\x\r\n", "line 2"},
        {"Windows Registry Editor Version 5.00\r\ngarbage\r\n", "line 2"},
    };
    for (const auto& [text, where] : cases) {
        RegistryTree t;
        std::string error;
        EXPECT_FALSE(t.FromRegText(text, &error)) << text;
        EXPECT_NE(error.find(where), std::string::npos) << error;
    }
}

// A minus before a key's name deletes the key, and one in place of the data deletes the value.
// What the text does not mention stays as it was.
TEST_F(RegistryStoreTest, MergeAppliesDeletionsAndLeavesTheTreeOnFaults) {
    RegistryTree t;
    t.CreateKey(kHiveCurrentUser, "A\\B");
    t.SetValue(kHiveCurrentUser, "A", "keep", kRegBytes, "1", 1);
    t.SetValue(kHiveCurrentUser, "A", "drop", kRegBytes, "1", 1);
    std::string error;
    ASSERT_TRUE(t.MergeRegText("Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_CURRENT_USER\\A\\B]\r\n"
                               "[HKEY_CURRENT_USER\\A]\r\n\"drop\"=-\r\n\"new\"=\"x\"\r\n",
                               &error))
        << error;
    EXPECT_FALSE(t.KeyExists(kHiveCurrentUser, "A\\B"));
    // With a null result pointer the query just tells whether the value exists.
    EXPECT_EQ(t.QueryValue(kHiveCurrentUser, "A", "drop", nullptr), kRegNotFound);
    EXPECT_EQ(t.QueryValue(kHiveCurrentUser, "A", "keep", nullptr), kRegOk);
    EXPECT_EQ(t.QueryValue(kHiveCurrentUser, "A", "new", nullptr), kRegOk);
    EXPECT_FALSE(t.MergeRegText("Windows Registry Editor Version 5.00\r\n[-HKEY_CURRENT_USER\\A]\r\nbad\r\n", &error));
    EXPECT_TRUE(t.KeyExists(kHiveCurrentUser, "A"));
}

// The contents of an unreadable file must not be lost. It is moved to a name of its own, the
// message gives that name, and the store starts again from empty.
TEST_F(RegistryStoreTest, ADamagedFileIsKeptAsideWithAMessage) {
    const std::string path = StoreFilePath();
    WriteFile(path, "this is no store\n");
    RegistryStore store(path);
    testing::internal::CaptureStderr();
    // Capturing began after the store was constructed, so the message checked below shows that the
    // file is read on first use.
    EXPECT_FALSE(store.KeyExists(kHiveCurrentUser, "Control Panel"));
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("damaged"), std::string::npos) << message;
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(home_)) {
        if (e.path().filename().string().find("registry.reg.damaged-") == 0) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(aside[0]), "this is no store\n");
    EXPECT_NE(message.find(aside[0]), std::string::npos);
    // The store goes on working from empty.
    EXPECT_EQ(store.CreateKey(kHiveCurrentUser, "X"), kRegOk);
    // A second store knows nothing of the first one's memory, so finding the key proves that it
    // reached the file.
    RegistryStore other(path);
    EXPECT_TRUE(other.KeyExists(kHiveCurrentUser, "x"));
}

// Each write has to start from the file as it is now. If a wrote out a tree it had read earlier,
// it would put back an old B, and the same goes for b and A.
TEST_F(RegistryStoreTest, TwoStoresOnOneFileKeepEachOthersWrites) {
    const std::string path = StoreFilePath();
    RegistryStore a(path), b(path);
    a.CreateKey(kHiveCurrentUser, "K");
    EXPECT_TRUE(b.KeyExists(kHiveCurrentUser, "K"));
    for (int i = 0; i < 20; ++i) {
        a.SetValue(kHiveCurrentUser, "K", "A", kRegNumber, &i, 4);
        b.SetValue(kHiveCurrentUser, "K", "B", kRegNumber, &i, 4);
    }
    RegValue va, vb;
    // Each store reads the value the other one wrote; the last was 19, lowest byte first.
    ASSERT_EQ(a.QueryValue(kHiveCurrentUser, "K", "B", &vb), kRegOk);
    ASSERT_EQ(b.QueryValue(kHiveCurrentUser, "K", "A", &va), kRegOk);
    EXPECT_EQ(va.data, (std::vector<uint8_t>{19, 0, 0, 0}));
    EXPECT_EQ(vb.data, (std::vector<uint8_t>{19, 0, 0, 0}));
    // No temporary files are left behind.
    for (const auto& e : std::filesystem::directory_iterator(home_)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// Two processes write different values of the saver key at the same time; nothing is lost.
TEST_F(RegistryStoreTest, TwoProcessesWriting1000TimesEachLoseNothing) {
    // Done before the fork, because the children's SetValue fails on a missing key.
    CreateSaverKey();
    constexpr int kWrites = 1000;
    // Works as a starting gate: both children wait in read until the parent writes one byte for
    // each.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            char go = 0;
            close(ready[1]);
            // Zero bytes mean that every write end was closed without a start; the child then
            // leaves with its own code instead of writing alone.
            if (read(ready[0], &go, 1) != 1) _exit(3);
            // Opened after the fork, so the processes share the file but no store object.
            RegistryStore store(StoreFilePath());
            for (int i = 0; i < kWrites; ++i) {
                // Each name is used once, so a lost write shows up as a missing value and cannot
                // be hidden by a later one.
                const std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
                if (store.SetValue(kHiveCurrentUser, kSaverKeyPath, name, kRegBytes, &i, 4) != kRegOk) _exit(1);
            }
            // _exit ends the child here. Returning would run TearDown in the child and delete the
            // home the others still use.
            _exit(0);
        }
    }
    close(ready[0]);
    ASSERT_EQ(write(ready[1], "gg", 2), 2);  // start both at the same moment
    close(ready[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A new store has to take all 2000 values from the file.
    RegistryStore store(StoreFilePath());
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kWrites; ++i) {
            RegValue v;
            const std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
            ASSERT_EQ(store.QueryValue(kHiveCurrentUser, kSaverKeyPath, name, &v), kRegOk) << name;
            int32_t n = -1;
            std::memcpy(&n, v.data.data(), 4);
            EXPECT_EQ(n, i);
        }
    }
}

// A writer killed at any moment leaves the old or the new file, never a damaged one.
TEST_F(RegistryStoreTest, AWriterKilledMidWriteLeavesAWholeFile) {
    // The key is in the file before the first child starts, so it must be found however early the
    // kill comes.
    CreateSaverKey();
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RegistryStore store(StoreFilePath());
            std::string big(4000, 'x');
            for (int32_t i = 0;; ++i) {
                store.SetValue(kHiveCurrentUser, kSaverKeyPath, "Counter", kRegBytes, &i, 4);
                // The names repeat after 50, so the file grows to about 200000 bytes of this data
                // and then stays there, large enough for a write to take noticeable time.
                store.SetValue(kHiveCurrentUser, kSaverKeyPath, "Big" + std::to_string(i % 50), kRegBytes, big.data(),
                               big.size());
            }
        }
        // The wait grows from 20 ms to 48 ms over the five rounds, so the kill meets the writer at
        // different points.
        usleep(20000 + 7000 * round);
        kill(child, SIGKILL);
        // Waits until the child is really gone, so the file cannot change while it is read.
        waitpid(child, nullptr, 0);
        std::string text = ReadFile(StoreFilePath());
        // Parses the text directly. A RegistryStore would move a damaged file aside and go on from
        // empty, which would hide the fault.
        RegistryTree t;
        std::string error;
        EXPECT_TRUE(t.FromRegText(text, &error)) << "round " << round << ": " << error;
        EXPECT_TRUE(t.KeyExists(kHiveCurrentUser, kSaverKeyPath));
    }
}

}  // namespace
}  // namespace mandra::test
