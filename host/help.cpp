/*
 * Holds the program's help, usage and version texts and the tests for the words that ask for them.
 * The usage constant is shared: the full help prints it first and PrintSaverUsage prints it alone,
 * so one edit changes both outputs. The printers write to the stream their caller passes, and the
 * functions keep no state between calls.
 */
#include "host/help.h"

#include <cstring>

#include "host/startup.h"

namespace mandra {

namespace {

// Adjacent literals join into one string, and only the last ends in a newline, so this prints as a
// single line.
constexpr const char kSaverUsage[] =
    "usage: mandra [/s [FILE.MDR] | /p HANDLE | /c[:HANDLE] | -root | -window-id ID | -window] | "
    "mandra render|displays|options|store|modes|plugins|filters ... | mandra --help\n";

// The tool words here have to match the ones main compares against; a tool added there stays
// undocumented until it is listed here.
constexpr const char kProgramHelp[] =
    "The saver and its tools.\n"
    "\n"
    "The saver (the switches take '/' or '-', in any case):\n"
    "  mandra /s [FILE.MDR]     full screen until a key, a click or a mouse move; with a display file,\n"
    "                           that display plays for this run\n"
    "  mandra /p HANDLE         the preview inside the X window HANDLE (decimal); also /l\n"
    "  mandra /c[:HANDLE]       the configuration (also with no arguments)\n"
    "  mandra -root             as an XScreenSaver hack: in $XSCREENSAVER_WINDOW, else the root window\n"
    "                           (the daemon passes --root; -install, -visual V, -fps, -display D and\n"
    "                           -geometry G are accepted beside it)\n"
    "  mandra -window-id ID     in the X window ID (decimal or 0x hexadecimal), as the XScreenSaver\n"
    "                           settings preview starts it\n"
    "  mandra -window           in a window of its own, as /s\n"
    "\n"
    "Tools (each takes --help):\n"
    "  mandra render [--display NAME | --file FILE.MDR] [--size WxH] [--frames N] [--out FILE.png] ...\n"
    "  mandra displays list | show NAME | import FILE... [--yes] | export NAME FOLDER | delete NAME |\n"
    "                  activate NAME\n"
    "  mandra options [NAME [VALUE]]\n"
    "  mandra store export FILE.reg | import FILE.reg\n"
    "  mandra modes list | set DEVICE INDEX|clear      the video mode of each display device\n"
    "  mandra plugins list                             the plug-in modules\n"
    "  mandra filters [list] | register                the graphics import filters\n"
    "  mandra --help | -h | --version\n"
    "\n"
    "The settings and displays live under $MANDRA_HOME (default ~/.config/mandra).\n";

}  // namespace

// The match is exact and case-sensitive. The null test comes first because strcmp must not be
// given a null pointer.
bool IsHelpWord(const char* word) {
    return word != nullptr && (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0);
}

bool IsVersionWord(const char* word) { return word != nullptr && std::strcmp(word, "--version") == 0; }

void PrintProgramHelp(std::FILE* out) {
    std::fputs(kSaverUsage, out);
    // fputs adds no newline and the usage already ends in one, so this produces the blank line
    // before the long text.
    std::fputc('\n', out);
    std::fputs(kProgramHelp, out);
}

void PrintProgramVersion(std::FILE* out) {
    // The temporary behind c_str() lives until the end of the full expression, which covers the
    // fprintf call.
    std::fprintf(out, "The Mandrala Screen Saver %s\n", VersionText(ProgramVersion()).c_str());
}

void PrintSaverUsage(std::FILE* out) { std::fputs(kSaverUsage, out); }

}  // namespace mandra
