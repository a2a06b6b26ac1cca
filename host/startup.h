// Start-up of the mandra program: which job the command line asks for, the program's version,
// and the command lines it builds to start further copies of itself.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mandra {

enum class RunMode {
    FullScreen,      // S
    Preview,         // P or L with a window handle; also -root, -window-id, $XSCREENSAVER_WINDOW
    Configure,       // C or nothing, program not named setup
    Setup,           // C or nothing, program named setup
    ChangePassword,  // A
    Invalid,         // anything else: ends with -1 (255) and no window
};

// Exit status of the malformed switch, the missing preview window and the password change:
// -1 as the original saver library returned it, which a process status shows as 255.
constexpr int kExitInvalid = 255;
// The message loop's status after a fault in the window procedure.
constexpr int kExitWindowFault = 43;

struct StartRequest {
    RunMode mode = RunMode::Invalid;
    // The window handle after P, L, A or "C:", or the -window-id / $XSCREENSAVER_WINDOW window.
    // 0 when none was given.
    uint64_t window = 0;
    bool window_given = false;
    // -root / -window-id / $XSCREENSAVER_WINDOW: run in that window like a preview, which may cover
    // the whole screen; nothing but the end of the process stops it.
    bool hosted = false;
    bool root_window = false;  // -root without $XSCREENSAVER_WINDOW
    // -display NAME beside the XScreenSaver forms: the X display to use instead of $DISPLAY.
    std::string x_display;
};

// argv[1..] joined by blanks: the command line the saver library reads.
std::string JoinedCommandLine(int argc, char* const* argv);

// The library's reading of a command line (without the program's path). The XScreenSaver forms
// come first, with one or two dashes: -root, -window-id ID (decimal or 0x hexadecimal, also
// -window-id=ID), -window and $XSCREENSAVER_WINDOW, beside which the toolkit options -install,
// -fps, -pair, -sync, -visual V, -display D and -geometry G are accepted and any other word makes
// the line invalid. Otherwise the saver switches: blanks, '-' and '/' are skipped, the switch letter is case-insensitive and handles are unsigned decimals that end
// at the first character that is not a digit. The program name decides between Configure and
// Setup. xscreensaver_window is the value of $XSCREENSAVER_WINDOW or nullptr.
StartRequest ParseStartRequest(const std::vector<std::string>& words, const std::string& program_path,
                               const char* xscreensaver_window);

// The program's own file name contains "setup", ignoring case.
bool IsSetupProgram(const std::string& program_path);
// The command line, upper-cased, contains "/P" or "/L" (only the slash forms count).
bool IsPreviewRun(const std::string& command_line);

struct ProgramVersionValue {
    uint16_t major = 0;
    uint16_t minor = 0;
};
// From a build date of the form "May 22 2005": major = the year, minor = month * 100 + day.
ProgramVersionValue ProgramVersionFromDate(const char* build_date);
// The version of this build.
ProgramVersionValue ProgramVersion();
// "v%04d.%04d" as the captions show it, e.g. "v2005.0522".
std::string VersionText(ProgramVersionValue v);

// The program's own path (/proc/self/exe), or argv0 when that cannot be read.
std::string OwnProgramPath(const char* argv0);

// Argument vectors of the command lines the program builds: "%s /S" and "%s /P%lu".
std::vector<std::string> FullScreenTestArguments(const std::string& program_path);
std::vector<std::string> PanePreviewArguments(const std::string& program_path, uint64_t pane);

// Starts program_path with exactly these arguments (no shell); the child's pid or -1.
pid_t SpawnProgram(const std::vector<std::string>& arguments);
// Waits until the child has ended or the time has passed; true when it ended (its status in *status).
bool WaitForChild(pid_t pid, int timeout_ms, int* status);

// Starts the full-screen test of the edited display and gives it up to 1000 ms to get going.
// Saving the edited display as "Testing Current Settings" is the caller's part. Start failures
// are not reported.
pid_t LaunchFullScreenTest(const std::string& program_path);
// Starts the preview inside a pane; the caller keeps the pid to end the preview. When
// restore_active is given (the caller switched "Active" to the display to preview), it runs once
// the new process had time to read it: up to 1000 ms for the start and 300 ms more.
pid_t LaunchPanePreview(const std::string& program_path, uint64_t pane,
                        const std::function<void()>& restore_active = {});

// The one line Configure prints until the configuration sheet exists.
extern const char* const kConfigureNotAvailable;

}  // namespace mandra
