// mandra displays ..., mandra options ..., mandra store ...: the store for users and scripts.
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/module.h"
#include "core/play_list.h"
#include "core/processor_clock.h"
#include "host/commands.h"
#include "platform/atomic_file.h"
#include "host/first_run.h"
#include "modules/registry.h"
#include "store/display_files.h"
#include "store/paths.h"
#include "store/profile.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

// Usage() sends this to stderr for a command line that fits no form, while a --help or -h in
// second place sends the same text to stdout, where it can be piped.
constexpr char kUsage[] =
    "usage: mandra displays list\n"
    "       mandra displays show NAME\n"
    "       mandra displays import FILE... [--yes]\n"
    "       mandra displays export NAME FOLDER\n"
    "       mandra displays delete NAME\n"
    "       mandra displays activate NAME\n"
    "       mandra options [NAME [VALUE]]   (FrameRate screen: pace to the screen's refresh rate)\n"
    "       mandra store export FILE.reg\n"
    "       mandra store import FILE.reg\n";

// Prints the reason and returns 1, so a command can report and set its exit status in a single
// return. Status 2 is kept for Usage(), which lets a script tell a failed command from a mistyped
// one.
int Fail(const std::string& message) {
    std::fprintf(stderr, "mandra: %s\n", message.c_str());
    return 1;
}

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The engine a command loads displays into; released when the command ends.
struct CommandEngine {
    EngineContext ctx;
    Display display;
    DisplayIo io;
    // io points into this same object, so a copied or moved CommandEngine would carry an io that
    // still aims at the source. Construct it in place, as import and export do.
    CommandEngine() {
        InstallBuiltinModules(ctx);
        ResetPaletteControls(display.palette);
        io.ctx = &ctx;
        io.display = &display;
        io.in_dialog = true;  // a command changes no source for a run
    }
    // The body runs before the members are destroyed, so the lists and the context that the
    // modules were installed in still exist while they are freed.
    ~CommandEngine() {
        FreeAllModules(display.lists);
        ReleasePlayList(display);
    }
};

// The stored name of a display, as its file spells it; empty when there is none.
std::string ExistingDisplayName(const std::string& name) {
    for (const std::string& n : ListDisplayNames()) {
        std::string safe = name;
        // The stored names come from files, so the typed name has to go through the same clean-up
        // before the two can be compared. Case is ignored, and the spelling from the list is what
        // is returned; the commands pass that on rather than what the user typed.
        SanitizeDisplayName(safe);
        if (strcasecmp(n.c_str(), safe.c_str()) == 0) return n;
    }
    return {};
}

std::string Lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "there is no display named ..." with the stored names that contain the name given, so that
// "Bezier" leads to "[D] Bezier".
int FailNoSuchDisplay(const std::string& name) {
    std::string message = "there is no display named \"" + name + "\"";
    std::vector<std::string> close;
    const std::string wanted = Lowered(name);
    // An empty name is found inside every string, so without this test it would suggest whatever
    // happens to be stored.
    if (!wanted.empty()) {
        for (const std::string& n : ListDisplayNames()) {
            if (Lowered(n).find(wanted) != std::string::npos) close.push_back(n);
        }
    }
    // At most five suggestions are printed. With "[D] Bezier" and "Bezier 2" stored, "bez" ends
    // in: did you mean "[D] Bezier" or "Bezier 2"?
    for (size_t i = 0; i < close.size() && i < 5; ++i) {
        message += (i == 0 ? "; did you mean \"" : " or \"") + close[i] + "\"";
    }
    if (!close.empty()) message += "?";
    return Fail(message);
}

// The two forms of a display file: the text form (a [Header] whose Magic is set) and the record form.
bool IsDisplayFileForm(const std::string& path) {
    // The record form is tried first; a file that is not one must then parse as a profile and
    // carry a nonzero Magic. A missing Magic reads as 0 and is refused just like an explicit 0.
    if (IsRecordDisplayFile(path)) return true;
    Profile p;
    return ReadProfileFile(path, &p) && p.GetInt("Header", "Magic", 0) != 0;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    // An empty file sets the fail bit of s, not the bad bit of in, so it still counts as read and
    // yields an empty text. False means that the file could not be opened or that reading broke
    // off.
    s << in.rdbuf();
    *out = s.str();
    return !in.bad();
}

// Writes text to path through a temporary file, so a failure leaves any old file whole.
int WriteWholeFile(const std::string& path, const std::string& text) {
    std::string error;
    // The result is a command's exit status, 0 or 1, not a success flag, so StoreExport can return
    // it unchanged.
    if (!WriteFileAtomically(path, text, 0644, &error)) return Fail(error);
    return 0;
}

// Accepts text that is a number to its last character and fits 32 bits; *out is left alone
// otherwise. Base 0 lets the prefix choose the base: "0x40" gives 64, "64" gives 64 and "010"
// gives 8. "30fps" fails because end stops at the f.
bool ParseNumber(const std::string& text, int32_t* out) {
    if (text.empty()) return false;
    // strtoll reports overflow through errno and never clears it, so an old error would make a
    // good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

void EnsureSaverKey() {
    if (!SaverKeyExists()) CreateSaverKey();
}

// ---- displays ----------------------------------------------------------------------------------

int DisplaysList() {
    std::string active;
    ReadSaverString("Active", &active, kDisplayNameBytes);
    for (const std::string& name : ListDisplayNames()) {
        // An empty active name stars nothing. Other lines get two blanks in place of the star,
        // which keeps the names in one column.
        const bool is_active = !active.empty() && strcasecmp(name.c_str(), active.c_str()) == 0;
        std::printf("%s%s\n", is_active ? "* " : "  ", name.c_str());
    }
    return 0;
}

int DisplaysShow(const std::string& name) {
    const std::string stored = ExistingDisplayName(name);
    if (stored.empty()) return FailNoSuchDisplay(name);
    std::string text;
    if (!ReadWholeFile(DisplayFilePath(stored), &text)) return Fail("cannot read the display \"" + stored + "\"");
    // Written by length rather than as a C string, because a record-form file may hold zero bytes
    // that would cut the output short.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// Derives the name a file is checked under before the import: "/tmp/My.Set.txt" becomes "My.Set",
// since just the last extension goes. The folder is removed first so that a dot in it, as in
// "a.d/Waves", is not taken for an extension.
std::string DisplayNameOfFile(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    SanitizeDisplayName(name);
    return name;
}

bool AskOnTerminal(const std::string& name) {
    // The question goes to stderr so that stdout carries nothing but the "imported" lines, even
    // when it is redirected.
    std::fprintf(stderr, "%s\n%s [y/N] ", kOverwriteCaption, OverwriteQuestionText(name).c_str());
    std::fflush(stderr);
    std::string answer;
    // End of input counts as no, as does an empty line or any answer other than y or yes.
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || strcasecmp(answer.c_str(), "yes") == 0;
}

// Works in two passes: the first probes each file and notes name clashes, the second imports.
// --yes may stand anywhere among the file names and applies to all of them.
int DisplaysImport(const std::vector<std::string>& args) {
    bool yes = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a == "--yes" || a == "-y") {
            yes = true;
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return Usage();
    // Everything is checked before anything is imported.
    bool would_ask = false;
    for (const std::string& f : files) {
        std::ifstream probe(f, std::ios::binary);
        if (!probe) return Fail("cannot read \"" + f + "\"");
        if (!IsDisplayFileForm(f)) {
            return Fail("\"" + f + "\" is not a display file (neither the text form with a [Header] Magic nor the "
                        "record form); nothing was imported");
        }
        if (!ExistingDisplayName(DisplayNameOfFile(f)).empty()) would_ask = true;
    }
    // Without a terminal the answers would be taken from whatever is piped in, so the command
    // stops here, before the first import, unless --yes was given.
    if (would_ask && !yes && !isatty(STDIN_FILENO)) {
        return Fail("a display of that name exists already and standard input is not a terminal to ask on; "
                    "add --yes to overwrite");
    }
    MakeFolders(SavedDisplaysFolder());
    EnsureSaverKey();
    int status = 0;
    for (const std::string& f : files) {
        // A fresh engine for each file keeps the modules and palette of one display out of the
        // next; the previous one is released at the end of its round.
        CommandEngine engine;
        std::string name;
        const OverwriteQuestion ask = yes ? OverwriteQuestion([](const std::string&) { return true; })
                                          : OverwriteQuestion(AskOnTerminal);
        if (ImportDisplayFile(engine.io, f, ask, &name)) {
            std::printf("imported \"%s\"\n", name.c_str());
        } else if (!ExistingDisplayName(name).empty() && !yes) {
            std::fprintf(stderr, "mandra: \"%s\" was not imported\n", name.c_str());
            status = 1;
        } else {
            status = Fail("could not import \"" + f + "\"");
        }
    }
    return status;
}

int DisplaysExport(const std::string& name, const std::string& folder) {
    const std::string stored = ExistingDisplayName(name);
    if (stored.empty()) return FailNoSuchDisplay(name);
    // The name has been looked up by now, so a mistyped display does not leave a new empty folder
    // behind.
    if (!MakeFolders(folder)) return Fail("cannot create the folder \"" + folder + "\": " + std::strerror(errno));
    CommandEngine engine;
    std::string dest;
    if (!ExportDisplayFile(engine.io, stored, folder, &dest)) return Fail("the display \"" + stored + "\" was not exported");
    // Prints the path that ExportDisplayFile chose, so a script can pick up the file without
    // working out its name.
    std::printf("%s\n", dest.c_str());
    return 0;
}

int DisplaysDelete(const std::string& name) {
    const std::string stored = ExistingDisplayName(name);
    if (stored.empty()) return FailNoSuchDisplay(name);
    // Takes the stored spelling, because the typed name may differ in case and file names are
    // case-sensitive here.
    if (!DeleteDisplayFile(stored.c_str())) return Fail("cannot delete the display \"" + stored + "\"");
    return 0;
}

int DisplaysActivate(const std::string& name) {
    const std::string stored = ExistingDisplayName(name);
    if (stored.empty()) return FailNoSuchDisplay(name);
    // Checked before the key is created or written. DisplaysList reads "Active" back with the
    // limit kDisplayNameBytes, so a longer name could not be matched there.
    if (stored.size() > kDisplayNameBytes - 1) return Fail("the name is longer than 127 characters");
    EnsureSaverKey();
    if (!WriteSaverString("Active", stored)) return Fail("cannot write the settings store");
    return 0;
}

// ---- options -----------------------------------------------------------------------------------

// An absent "FrameRate" is shown, and set, as the word "screen": the screen's refresh rate.
constexpr const char* kScreenPaceWord = "screen";

// Formats a value as the user would type it back: priority 64 shows as "0x40", an absent frame
// rate as "screen" and the rest in decimal. OptionsSet accepts each of these forms.
std::string OptionText(const OptionInfo& info, int32_t v) {
    if (info.field == &GlobalOptions::frame_rate && v == kFrameRateAbsent) return kScreenPaceWord;
    if (info.field != &GlobalOptions::priority) return std::to_string(v);
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned>(v));
    return buf;
}

int OptionsShow(const char* only) {
    GlobalOptions o;
    // An absent "Speed" shows the throttle a run would take on this machine.
    LoadGlobalOptions(o, nullptr, &DefaultSpeed);
    for (int i = 0; i < kOptionCount; ++i) {
        const OptionInfo& info = kOptionTable[i];
        // The full listing prints name=value lines, while a single option prints its bare value,
        // ready for use in a script.
        if (only == nullptr) {
            std::printf("%s=%s\n", info.name, OptionText(info, o.*info.field).c_str());
        } else if (strcasecmp(only, info.name) == 0) {
            std::printf("%s\n", OptionText(info, o.*info.field).c_str());
        }
    }
    return 0;
}

// Choosing the screen's pace means having no "FrameRate" value at all, so the value is deleted
// instead of a special number being stored.
int OptionsSetScreenPace() {
    EnsureSaverKey();
    UserStore().Update([](RegistryTree& t) {
        t.DeleteValue(kHiveCurrentUser, kSaverKeyPath, "FrameRate");
        return true;
    });
    return 0;
}

int OptionsSet(const OptionInfo& info, const std::string& text) {
    // Tested before the number is parsed, as the word would fail there. For any other option
    // "screen" is reported as not a number.
    if (info.field == &GlobalOptions::frame_rate && strcasecmp(text.c_str(), kScreenPaceWord) == 0) {
        return OptionsSetScreenPace();
    }
    int32_t v = 0;
    if (!ParseNumber(text, &v)) {
        if (info.field == &GlobalOptions::frame_rate) {
            return Fail("\"" + text + "\" is not a number: FrameRate takes frames a second (1 to " +
                        std::to_string(info.hi) + ", 0 for no pace) or \"" + kScreenPaceWord +
                        "\" (the screen's refresh rate)");
        }
        return Fail("\"" + text + "\" is not a number");
    }
    if (!OptionValueValid(info, v)) {
        if (info.field == &GlobalOptions::priority) return Fail("Priority must be 0x40 (low) or 0x20 (normal)");
        return Fail(std::string(info.name) + " must lie between " + std::to_string(info.lo) + " and " +
                    std::to_string(info.hi));
    }
    // Comes after the last check, so a rejected value leaves the store untouched.
    EnsureSaverKey();
    int32_t ok = 0;
    // The grace period lives outside the saver key, under the local-machine hive, and is stored as
    // decimal text: 5 becomes "5". The others go to the saver key as four bytes, with Speed typed
    // as a number and the rest as raw bytes.
    if (info.field == &GlobalOptions::grace_period) {
        ok = WriteRegString(kHiveLocalMachine, kWinlogonKeyPath, kGracePeriodValue, std::to_string(v));
    } else {
        const uint32_t type = info.field == &GlobalOptions::speed ? kRegNumber : kRegBytes;
        ok = WriteSaverValue(info.name, type, &v, 4);
    }
    if (!ok) return Fail("cannot write the settings store");
    return 0;
}

int Options(const std::vector<std::string>& args) {
    if (args.empty()) return OptionsShow(nullptr);
    const OptionInfo* info = FindOption(args[0].c_str());
    if (info == nullptr) return Fail("there is no option \"" + args[0] + "\"");
    // Passes the table's own spelling on, so OptionsShow finds exactly the entry that FindOption
    // matched.
    if (args.size() == 1) return OptionsShow(info->name);
    if (args.size() == 2) return OptionsSet(*info, args[1]);
    return Usage();
}

// ---- store -------------------------------------------------------------------------------------

int StoreExport(const std::string& path) {
    std::string text;
    // The text is built inside the callback, where the tree may be read, and the file is written
    // after Read has returned.
    UserStore().Read([&](const RegistryTree& t) { text = t.ToRegText(); });
    return WriteWholeFile(path, text);
}

int StoreImport(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, &text)) return Fail("cannot read \"" + path + "\"");
    std::string error;
    bool parsed = true;
    const int32_t w = UserStore().Update([&](RegistryTree& t) {
        parsed = t.MergeRegText(text, &error);
        return parsed;
    });
    // A parse error is tested ahead of the store's status, because it carries the reason in error
    // and would otherwise show up as a write failure.
    if (!parsed) return Fail("\"" + path + "\" was not imported: " + error);
    if (w != kRegOk) return Fail("cannot write the settings store");
    return 0;
}

}  // namespace

// argv starts at the family word, not at the program name. Each form is matched with its exact
// number of arguments, and whatever does not fit falls through to Usage().
int RunStoreCommand(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.empty()) return Usage();
    const std::string family = args[0];
    const std::string verb = args.size() > 1 ? args[1] : "";
    // Handled before the family is looked at, so asking for help does not trigger the first-run
    // set-up below.
    if (verb == "--help" || verb == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The min keeps the start within the vector when the family word stands alone; rest is then
    // empty.
    const std::vector<std::string> rest(args.begin() + std::min<size_t>(2, args.size()), args.end());
    if (family == "options") return Options(std::vector<std::string>(args.begin() + 1, args.end()));
    if (family == "displays") {
        SetUpFirstRunForCommand();
        if (verb == "list" && rest.empty()) return DisplaysList();
        if (verb == "show" && rest.size() == 1) return DisplaysShow(rest[0]);
        if (verb == "import") return DisplaysImport(rest);
        if (verb == "export" && rest.size() == 2) return DisplaysExport(rest[0], rest[1]);
        if (verb == "delete" && rest.size() == 1) return DisplaysDelete(rest[0]);
        if (verb == "activate" && rest.size() == 1) return DisplaysActivate(rest[0]);
        return Usage();
    }
    if (family == "store") {
        if (verb == "export" && rest.size() == 1) return StoreExport(rest[0]);
        if (verb == "import" && rest.size() == 1) return StoreImport(rest[0]);
        return Usage();
    }
    return Usage();
}

}  // namespace mandra
