/*
 * Checks how a player program takes, keeps and gives up its place as the registered player. The
 * fixture builds a private home with two executable scripts as rival players, and its two readers
 * fetch what the calls under test left in the store: the path under the machine key and a number
 * under the user key. The tests bring the store into some state with one registration, ask for
 * another change and read the result back; the last one blocks the store instead and looks at the
 * error text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "audiotap/listen/registration.h"
#include "platform/registry_store.h"
#include "sound/companion_player.h"
#include "store/saver_key.h"
#include "tests/audio_test_support.h"

using namespace mandra;
using namespace mandra::testing;

namespace {

struct RegistrationTest : ::testing::Test {
    PrivateAudioEnvironment environment;
    std::string listen = (environment.home() / "bin" / "mandra-listen").string();
    std::string other_player = (environment.home() / "bin" / "other-player").string();

    void SetUp() override {
        std::filesystem::create_directories(environment.home() / "bin");
        // Both files must exist: a registered path with no file behind it gives way under IfFree,
        // as the stale case below shows, so the rival could not hold its place without one.
        for (const std::string& path : {listen, other_player}) {
            std::ofstream(path) << "#!/bin/sh\n";
            chmod(path.c_str(), 0700);
        }
    }

    std::string RegisteredPath() {
        char buffer[1024];
        return ReadRegString(kHiveLocalMachine, kPlayerMachineKey, "", buffer, sizeof buffer - 1) == 1 ? buffer : "";
    }
    // Zero means the value cannot be read, 0xDEAD that it is there with the wrong type or size, so
    // a malformed value fails the check for 14 as well as the check for 0.
    uint32_t StructVer() {
        RegValue value;
        if (UserStore().QueryValue(kHiveCurrentUser, kPlayerUserKey, "StructVer", &value) != kRegOk) return 0;
        if (value.type != kRegNumber || value.data.size() != 4) return 0xDEAD;
        uint32_t v;
        std::memcpy(&v, value.data.data(), 4);
        return v;
    }
};

}  // namespace

TEST_F(RegistrationTest, RegistersAndUnregisters) {
    std::string error;
    ASSERT_TRUE(RegisterAsPlayer(listen, Registration::IfFree, &error)) << error;
    EXPECT_EQ(RegisteredPath(), listen);
    EXPECT_EQ(StructVer(), 14u);
    EXPECT_TRUE(PlayerCompatible(StructVer()));
    ASSERT_TRUE(RegisterAsPlayer(listen, Registration::IfFree, &error)) << error;  // again: no change

    ASSERT_TRUE(UnregisterAsPlayer(listen, &error)) << error;
    EXPECT_EQ(RegisteredPath(), "");
    EXPECT_EQ(StructVer(), 0u);
    EXPECT_FALSE(UserStore().KeyExists(kHiveLocalMachine, kPlayerMachineKey));
    EXPECT_FALSE(UserStore().KeyExists(kHiveCurrentUser, kPlayerUserKey));
    EXPECT_TRUE(UnregisterAsPlayer(listen, &error)) << error;  // nothing left to remove
}

TEST_F(RegistrationTest, AnotherPlayerKeepsItsPlaceUnlessForced) {
    std::string error;
    ASSERT_TRUE(RegisterAsPlayer(other_player, Registration::Always, &error)) << error;
    EXPECT_FALSE(RegisterAsPlayer(listen, Registration::IfFree, &error));
    EXPECT_NE(error.find(other_player), std::string::npos) << error;
    EXPECT_EQ(RegisteredPath(), other_player);
    EXPECT_FALSE(UnregisterAsPlayer(listen, &error));
    EXPECT_EQ(RegisteredPath(), other_player);

    ASSERT_TRUE(RegisterAsPlayer(listen, Registration::Always, &error)) << error;
    EXPECT_EQ(RegisteredPath(), listen);
}

TEST_F(RegistrationTest, AStaleOrSiblingRegistrationIsReplaced) {
    std::string error;
    // Neither file is created. The first path is simply gone; the second also shares its file name
    // with listen but lies in another folder.
    for (const std::string& registered :
         {(environment.home() / "gone" / "player").string(), (environment.home() / "old" / "mandra-listen").string()}) {
        ASSERT_TRUE(RegisterAsPlayer(registered, Registration::Always, &error)) << error;
        ASSERT_TRUE(RegisterAsPlayer(listen, Registration::IfFree, &error)) << registered << ": " << error;
        EXPECT_EQ(RegisteredPath(), listen);
    }
}

TEST_F(RegistrationTest, OtherValuesUnderTheKeysSurviveUnregistering) {
    std::string error;
    ASSERT_TRUE(RegisterAsPlayer(listen, Registration::IfFree, &error)) << error;
    // A value that unregistering must not take along, so the user key has to stay, while in the
    // first test the emptied key goes.
    ASSERT_EQ(WriteRegString(kHiveCurrentUser, kPlayerUserKey, "Skin", "dark"), 1);
    ASSERT_TRUE(UnregisterAsPlayer(listen, &error)) << error;
    char buffer[16];
    EXPECT_EQ(ReadRegString(kHiveCurrentUser, kPlayerUserKey, "Skin", buffer, sizeof buffer - 1), 1);
    EXPECT_STREQ(buffer, "dark");
    EXPECT_EQ(StructVer(), 0u);
}

TEST_F(RegistrationTest, AStoreThatCannotBeWrittenIsReported) {
    // The store's folder is a file: nothing can be written below it.
    const auto blocked = environment.home() / "blocked";
    std::ofstream(blocked) << "x";
    // A path below a regular file cannot be created whatever the user's rights, while permission
    // bits would not stop root.
    setenv("MANDRA_HOME", blocked.c_str(), 1);
    std::string error;
    EXPECT_FALSE(RegisterAsPlayer(listen, Registration::Always, &error));
    EXPECT_NE(error.find("cannot write the store"), std::string::npos) << error;
}
