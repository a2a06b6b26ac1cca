// Keeps the texture tests away from a real user's settings and shared block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class PrivateHome : public ::testing::Environment {
public:
    void SetUp() override {
        char dir[] = "/tmp/mandra-texture-XXXXXX";
        if (mkdtemp(dir) != nullptr) home_ = dir;
        setenv("MANDRA_HOME", home_.c_str(), 1);
        setenv("MANDRA_SHM", ("mandra-texture-" + std::to_string(getpid())).c_str(), 1);
    }
    void TearDown() override {
        if (!home_.empty()) rmdir(home_.c_str());
    }

private:
    std::string home_ = "/tmp/mandra-texture-home";
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateHome);

}  // namespace
