// Every palette test runs with private MANDRA_HOME and MANDRA_SHM values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Gives the whole test program one temporary home: GoogleTest runs SetUp before the first test and
// TearDown after the last, so tests in one process share the folder and the block name.
class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override {
        char dir[] = "/tmp/mandra-palette-test-XXXXXX";
        if (::mkdtemp(dir) == nullptr) FAIL() << "no temporary folder";
        home_ = dir;
        ::setenv("MANDRA_HOME", home_.c_str(), 1);
        ::setenv("MANDRA_SHM", ("/mandra-palette-test-" + std::to_string(::getpid())).c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

private:
    std::string home_;
};

// GoogleTest takes ownership of the object and deletes it itself.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace
