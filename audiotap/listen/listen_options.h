// The command line of mandra-listen.
#pragma once
#include <string>
#include <vector>

namespace mandra {

struct ListenOptions {
    enum class Job { Play, Desktop, Register, Unregister, Help, Version };
    Job job = Job::Help;
    std::vector<std::string> inputs;  // files or URIs, for Play
    std::string device;               // capture source for Desktop; empty = the default output's monitor
    bool quiet = false;               // no level meter
    bool silent = false;              // play in real time without sound output
    bool default_player = false;      // --register --default-player: also take the media types
    std::vector<std::string> input_titles;  // titles the play lists give the inputs ("" = none)
};

// Parses argv[1..]. Returns false with a message in *error on a bad command line.
bool ParseListenArgs(const std::vector<std::string>& args, ListenOptions* options, std::string* error);

extern const char kListenUsage[];

}  // namespace mandra
