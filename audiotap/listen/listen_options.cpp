/*
 * Sorts the command line into input files and switches in a single pass, then settles which job to
 * run from the combination found. Conflicts are checked only after the loop, so the order of the
 * switches does not matter to them. The caller's options are written only on success and the error
 * text only on failure.
 */
#include "audiotap/listen/listen_options.h"

#include <strings.h>

namespace mandra {

const char kListenUsage[] =
    "usage: mandra-listen [--quiet] [--silent] FILE-OR-URI...   play files, measuring what is heard\n"
    "       mandra-listen [--quiet] [--desktop] [--device NAME] measure what the desktop is playing\n"
    "       mandra-listen --register | --unregister             make this the saver's companion player, or stop\n"
    "       mandra-listen --register --default-player          ... and the desktop's player of .mp3 .wav .pls .m3u\n"
    "       mandra-listen --help | -h | --version\n"
    "  Without files, and with /PPLAY, it listens to the desktop (PulseAudio, or PipeWire with its\n"
    "  PulseAudio server). --silent plays without sound output, --quiet shows no level meter.\n"
    "  FILE may be a .m3u or .pls play list; media keys reach the player through the session bus.\n"
    "  A file that cannot be played is skipped with a message.\n";

bool ParseListenArgs(const std::vector<std::string>& args, ListenOptions* options, std::string* error) {
    ListenOptions o;
    bool desktop = false;
    bool only_files = false;  // after "--"
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty argument and a lone "-" count as inputs, as does everything after "--".
        if (only_files || a.empty() || (a[0] != '-' && a[0] != '/') || a == "-") {
            o.inputs.push_back(a);
        } else if (a == "--") {
            only_files = true;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a == "--silent") {
            o.silent = true;
        } else if (a == "--desktop" || strcasecmp(a.c_str(), "/PPLAY") == 0) {
            desktop = true;
        } else if (a == "--device") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = "--device needs the name of an audio source";
                return false;
            }
            // Consumes the next argument whatever it looks like, so a name starting with a dash is
            // accepted. Naming a device also selects the desktop job.
            o.device = args[++i];
            desktop = true;
        } else if (a == "--register") {
            // Shares one field with --unregister, so the later of the two wins.
            o.job = ListenOptions::Job::Register;
        } else if (a == "--default-player") {
            o.default_player = true;
        } else if (a == "--unregister") {
            o.job = ListenOptions::Job::Unregister;
        } else if (a == "--help" || a == "-h") {
            *options = ListenOptions{};
            // Returns at once with default options: earlier switches are dropped, later arguments
            // are not looked at and the conflict checks are skipped. --version does the same with
            // its own job.
            return true;
        } else if (a == "--version") {
            *options = ListenOptions{};
            options->job = ListenOptions::Job::Version;
            return true;
        } else if (a[0] == '/') {
            // Reached only after the /PPLAY test, which ignores case; a file at /pplay has to come
            // after "--".
            o.inputs.push_back(a);  // an absolute path
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    const bool registration = o.job == ListenOptions::Job::Register || o.job == ListenOptions::Job::Unregister;
    // Checked against the final job, so --default-player may stand before --register.
    if (o.default_player && o.job != ListenOptions::Job::Register) {
        *error = "--default-player goes with --register";
        return false;
    }
    if (registration) {
        // --device sets desktop too and is refused here as well, whereas --quiet and --silent pass
        // without effect on the choice of job.
        if (desktop || !o.inputs.empty()) {
            *error = "--register and --unregister take no files and no --desktop";
            return false;
        }
    } else if (desktop) {
        if (!o.inputs.empty()) {
            *error = "--desktop takes no files";
            return false;
        }
        o.job = ListenOptions::Job::Desktop;
    } else if (!o.inputs.empty()) {
        o.job = ListenOptions::Job::Play;
    } else {
        o.job = ListenOptions::Job::Desktop;  // started as the player without a file
    }
    *options = o;
    return true;
}

}  // namespace mandra
