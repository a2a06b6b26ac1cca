// Seeded mutation of the three readers: initialisation text, the record form and the store file.
// Every run uses the same seeds, so a failure repeats; the readers must neither crash, hang nor
// allocate without bound.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/registry_store.h"
#include "store/paths.h"
#include "store/profile.h"
#include "store_fixture.h"

namespace mandra::test {
namespace {

// Damages valid inputs at random and feeds them to the readers, checking properties that must hold
// for whatever comes out. Three tests build a well-formed seed, pass it through Mutate in a loop
// and check the outcome: bounded counts, a pause counter back at zero, and stored text that reads
// back as the same tree. The last test uses no randomness and feeds in very large, well-formed
// files instead. The tokens here are pieces of the formats' own syntax, which random bytes would
// seldom form.
const std::string kTokens[] = {"\r\n", "\n", "[", "]", "=", " ", "\\", "\"", "hex:", "hex(4):", "dword:",
                               "9999999999", "-2147483648", "-", std::string("\0", 1), "Used=1\r\n",
                               "[Bezier7]\r\n", "SeqItems=2147483647\r\n", "[Sequencer]\r\n", "Custom3=",
                               "[HKEY_CURRENT_USER\\", "\\\r\n", "@=", ",", "ff"};

// Applies one to eight random edits to its own copy, so the caller's seed stays intact. Every edit
// draws from the shared generator, so adding a case or an extra draw changes all the inputs that
// follow in the run.
std::string Mutate(std::mt19937& rng, std::string s) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the size, which lets an insertion append. The cases that read or
        // erase at it must therefore check the bound first.
        const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
            case 0:
                // The modulo wraps the one-past-the-end position round to 0.
                if (!s.empty()) s[at % s.size()] = static_cast<char>(rng());
                break;
            case 1: s.insert(at, 1, static_cast<char>(rng())); break;
            case 2: if (at < s.size()) s.erase(at, 1 + rng() % 16); break;
            case 3: {
                s.insert(at, kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])]);
                break;
            }
            case 4:
                if (at < s.size()) {
                    // The piece is up to 64 bytes, cut short at the end of the text. Repeating it
                    // elsewhere can produce duplicate keys and sections.
                    const std::string piece = s.substr(at, 1 + rng() % 64);
                    s.insert(rng() % (s.size() + 1), piece);
                }
                break;
            case 5:  // a length field or number made huge
                if (s.size() >= 4) {
                    const uint32_t big = (rng() % 2) ? 0xFFFFFFFFu : 0x7FFFFFFFu;
                    // Keeps the four bytes inside the string: with size 10 the start is 0 to 6, so
                    // the last byte written is at most 9. memcpy is used because the position need
                    // not be aligned.
                    std::memcpy(&s[(at % (s.size() - 3))], &big, 4);
                }
                break;
        }
    }
    return s;
}

using StoreFuzzTest = StoreTest;

std::string TextSeed() {
    std::string custom;
    uint8_t bytes[30] = {};
    // Splits 708 bytes over 24 lines: 23 of 30 bytes and a last one of 18. RecordFormReader stores
    // a block of the same size as a single Custom value.
    for (int k = 0; k < 24; ++k) custom += "Custom" + std::to_string(k) + "=" + EncodeStruct(bytes, k < 23 ? 30 : 18) + "\r\n";
    return "[Header]\r\nMagic=1107313153\r\nClearFirst=1\r\n[Bezier]\r\nUsed=1\r\nSpeed=2 4 5 12 10\r\nPath=C:\\x\r\n"
           "[Bezier1]\r\nUsed=1\r\n[Sequencer]\r\nUsed=1\r\nSeqItems=2\r\nOrderedPlay=1\r\n0=A\r\n0A=30 1\r\n1=B\r\n"
           "[Random]\r\nUsed=1\r\nDuration=0 20 1 1000 10\r\n[Palette]\r\nRedEffect=6\r\nGreenEffect=2\r\nBlueEffect=0\r\n"
           "ScaleRed=0 50 0 100 7\r\n" +
           custom;
}

TEST_F(StoreFuzzTest, InitialisationTextReader) {
    std::mt19937 rng(20261218);
    const std::string seed = TextSeed();
    for (int i = 0; i < 1500; ++i) {
        const std::string text = Mutate(rng, seed);
        WriteDisplay("Fuzz", text);
        LoadDisplayFile(io_, "Fuzz");
        // However many sections the text asks for, no module type may end up with more than 256
        // loaded.
        for (int t = 0; t < kModuleTypeCount; ++t) ASSERT_LE(Count(t), 256);
        if (display_.play_list) {
            ASSERT_LE(display_.play_list->entries.size(), 10000u);
        }
        // The pause must be released after every load, including one that gives up on damaged
        // text.
        ASSERT_EQ(pause_.load(), 0);
        const Profile p = ParseProfile(text);
        (void)p.ToText();
    }
}

TEST_F(StoreFuzzTest, RecordFormReader) {
    std::string seed;
    auto u32 = [&](uint32_t v) { seed.append(reinterpret_cast<const char*>(&v), 4); };
    // Appends one record: path, name, type, data. Both lengths count the closing zero byte, so
    // "Palette" is written with length 8 and an empty path with length 1, while the data length is
    // the exact byte count.
    auto rec = [&](const std::string& path, const std::string& name, uint32_t type, const std::string& data) {
        u32(static_cast<uint32_t>(path.size() + 1));
        seed += path;
        seed += '\0';
        u32(static_cast<uint32_t>(name.size() + 1));
        seed += name;
        seed += '\0';
        u32(type);
        u32(static_cast<uint32_t>(data.size()));
        seed += data;
    };
    u32(kRecordMagic);
    // The explicit length is needed because the literal contains zero bytes, at the first of which
    // the plain string constructor would stop.
    rec("Modules\\Bezier", "Control4", 3, std::string("\x09\0\0\0", 4));
    rec("Modules\\Sequencer", "SeqItems", 3, std::string("\x02\0\0\0", 4));
    rec("Modules\\Sequencer", "0", 1, std::string("Name\0", 5));
    rec("Palette", "Custom", 3, std::string(708, 'c'));
    rec("Palette", "Shifted", 3, std::string("\x01\0\0\0", 4));
    rec("", "ClearFirst", 3, std::string("\x01\0\0\0", 4));
    std::mt19937 rng(4200);
    for (int i = 0; i < 200; ++i) {
        std::string bytes = Mutate(rng, seed);
        // Three times in four the opening bytes are put back, so that most mutations exercise the
        // records instead of stopping at the file's first four bytes. The remaining runs leave the
        // start as mutated.
        if (rng() % 4 != 0 && bytes.size() >= 4) std::memcpy(bytes.data(), "\x00\x42\x00\x42", 4);
        WriteFile(home_ + "/fuzz.MDR", bytes);
        const bool imported = ImportRecordDisplayFile("Fuzz", home_ + "/fuzz.MDR") != 0;
        // What the import left in the store reads back, strictly, as the tree the store holds.
        RegistryTree on_disk;
        std::string error;
        // No list for skipped lines is passed, so a single malformed line written by the import
        // fails the read.
        ASSERT_TRUE(on_disk.FromRegText(ReadFile(StoreFilePath()), &error)) << error;
        UserStore().Read([&](const RegistryTree& held) { ASSERT_TRUE(held == on_disk); });
        // A refused import must not leave a partly filled key behind.
        if (!imported) ASSERT_FALSE(on_disk.KeyExists(kHiveCurrentUser, LegacyDisplayKeyPath("Fuzz")));
        // After a refused import nothing is loaded, so the checks below then look at the display
        // left by an earlier round.
        if (imported) LoadRegistryDisplay(io_, "Fuzz");
        if (display_.play_list) {
            ASSERT_LE(display_.play_list->entries.size(), 10000u);
        }
        ASSERT_EQ(pause_.load(), 0);
    }
}

TEST_F(StoreFuzzTest, StoreFileReader) {
    RegistryTree seed_tree;
    seed_tree.CreateKey(kHiveCurrentUser, "Control Panel\\Screen Saver.Mandra\\Saved\\X\\Palette");
    const int32_t n = 64;
    seed_tree.SetValue(kHiveCurrentUser, "Control Panel\\Screen Saver.Mandra", "Priority", kRegBytes, &n, 4);
    seed_tree.SetValue(kHiveCurrentUser, "Control Panel\\Screen Saver.Mandra", "Speed", kRegNumber, &n, 4);
    // Seven bytes: six characters and the closing zero. The quote and the backslash are there
    // because both need escaping in the text form.
    seed_tree.SetValue(kHiveCurrentUser, "Control Panel\\Screen Saver.Mandra", "Active", kRegString, "A b\"c\\", 7);
    std::string custom(708, 'x');
    seed_tree.SetValue(kHiveCurrentUser, "Control Panel\\Screen Saver.Mandra\\Saved\\X\\Palette", "Custom", kRegBytes,
                       custom.data(), custom.size());
    // An edge case for the writer: a value with no name, directly under the hive root, with a type
    // number other than the three used above.
    seed_tree.SetValue(kHiveLocalMachine, "", "", 7, "ab", 2);
    const std::string seed = seed_tree.ToRegText();
    std::mt19937 rng(777);
    int parsed = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string text = Mutate(rng, seed);
        RegistryTree t;
        std::string error;
        std::vector<std::string> skipped;
        RegistryTree lenient;
        // Passing the skipped list selects the tolerant reading, which drops bad lines; the call
        // further down without it is strict and fails on them.
        if (lenient.FromRegText(text, &error, &skipped)) {
            // What the store keeps of a damaged file writes back in a form that reads the same.
            RegistryTree again;
            ASSERT_TRUE(again.FromRegText(lenient.ToRegText(), &error)) << error;
            ASSERT_TRUE(again == lenient);
        }
        if (t.FromRegText(text, &error)) {
            ++parsed;
            // What was read is written back in a form that reads the same.
            RegistryTree again;
            ASSERT_TRUE(again.FromRegText(t.ToRegText(), &error)) << error;
            ASSERT_EQ(again.ToRegText(), t.ToRegText());
        } else {
            ASSERT_FALSE(error.empty());
        }
    }
    // Guards the test itself: if no mutated text passed the strict reader, its round-trip check
    // would never have run.
    EXPECT_GT(parsed, 0);
    // A few damaged files through the store itself: each is set aside and the store starts empty.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) {
        WriteFile(StoreFilePath(), Mutate(rng, seed));
        // A new store object each round, made after the file is written, so nothing held in memory
        // from the previous round can hide the damage.
        RegistryStore store(StoreFilePath());
        store.KeyExists(kHiveCurrentUser, "Control Panel");
        // Whatever state the file was in, the store must still accept and save a new key.
        EXPECT_EQ(store.CreateKey(kHiveCurrentUser, "After"), kRegOk);
    }
    testing::internal::GetCapturedStderr();
}

// Files shaped to make a careless reader quadratic: many siblings in reverse order, many keys of
// one section, many sections. They read in about a second; a quadratic reader would not finish.
TEST_F(StoreFuzzTest, LargeHostileFilesReadWithoutStalling) {
    constexpr int kMany = 200000;
    std::string reg = "Windows Registry Editor Version 5.00\r\n";
    // Counts down, so k1 is the last of the numbered keys in the file. The check below expects it
    // at index 0, which shows that keys are enumerated in sorted order, not file order.
    for (int i = kMany; i > 0; --i) reg += "[HKEY_CURRENT_USER\\k" + std::to_string(i) + "]\r\n";
    reg += "[HKEY_CURRENT_USER\\v]\r\n";
    for (int i = 0; i < kMany; ++i) reg += "\"n" + std::to_string(i) + "\"=dword:00000001\r\n";
    RegistryTree t;
    std::string error;
    ASSERT_TRUE(t.FromRegText(reg, &error)) << error;
    std::string name;
    EXPECT_EQ(t.EnumKey(kHiveCurrentUser, "", 0, &name), kRegOk);
    EXPECT_EQ(name, "k1");

    std::string ini = "[Header]\r\nMagic=1\r\n[Bezier]\r\nUsed=1\r\n";
    for (int i = 0; i < kMany; ++i) ini += "K" + std::to_string(i) + "=1\r\n";
    for (int i = 0; i < kMany; ++i) ini += "[Bezier" + std::to_string(i) + "]\r\nUsed=1\r\n";
    const Profile p = ParseProfile(ini);
    // Looks up the last of the 200000 keys, and under a section name whose case differs from the
    // file's.
    EXPECT_EQ(p.GetInt("bezier", "K199999", 0), 1);
    WriteDisplay("Many", ini);
    EXPECT_EQ(LoadDisplayFile(io_, "Many"), 1);
    EXPECT_EQ(Count(kTypeBezier), 256);  // the rest is not loaded: a file cannot exhaust memory
}

}  // namespace
}  // namespace mandra::test
