// Shell links and shell file operations on a desktop: links are .desktop files, programs start
// through posix_spawn with an argument vector, a file's attributes are its permission bits.
#pragma once
#include <string>
#include <vector>

namespace mandra {

// A shell link: Type=Application (exec) for a program, Type=Link (url) for a folder or file.
struct DesktopEntry {
    bool link = false;
    std::string name;
    std::string comment;                // the link's description
    std::vector<std::string> exec;      // program and arguments (Type=Application)
    std::string url;                    // target path (Type=Link), written as a file:// URL
    std::string icon;
    std::string mime_types;             // "a/b;" list, empty for none
    std::string categories;             // "A;B;" list, empty for none
    bool no_display = false;
    std::string extra;                  // further lines, each ending in "\n"
};

// The file's text.
std::string DesktopEntryText(const DesktopEntry& entry);
// Writes the entry at path (replaced whole); true on success.
bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry);
// One word of an Exec= line, quoted when it holds blanks or reserved characters.
std::string QuoteExecWord(const std::string& word);
// "file://" and the path with the characters a URL reserves escaped.
std::string FileUrl(const std::string& path);

// Copies a file over target (through a temporary file renamed into place), keeping the source's
// permission bits. When it fails the target's permissions are reset (0644, or 0755 for a program)
// and it is tried once more. Nothing is copied when the target's folder does not exist.
bool CopyFileReplacing(const std::string& from, const std::string& to);
// Moves a file, replacing target, with the same one retry.
bool MoveFileReplacing(const std::string& from, const std::string& to);
// One plain delete attempt.
bool DeleteOneFile(const std::string& path);
// Deletes every file of folder matching mask (case-insensitive "*"/"?"); a file whose delete
// fails gets its folder and itself made writable and is deleted once more. Nothing happens for an
// empty folder name. Returns the number of files deleted.
int DeleteFilesMatching(const std::string& folder, const std::string& mask);
// Removes an empty folder; false when it does not exist or still holds something.
bool RemoveEmptyFolder(const std::string& folder);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Case-insensitive "*"/"?" match.
bool NameMatchesMask(const std::string& mask, const std::string& name);

// The full path of a program found in $PATH, or "" when none.
std::string FindInPath(const std::string& program);
// Starts argv[0] (searched in $PATH when it holds no slash) with stdout/stderr to /dev/null.
// wait: wait for it and return its exit status (-1 when it could not start); otherwise return its
// process id (or -1). quiet sends its output to /dev/null; otherwise it shares ours. environment
// holds "NAME=value" words that replace or add to ours for the program.
int StartProgram(const std::vector<std::string>& argv, bool wait, bool quiet = true,
                 const std::vector<std::string>& environment = {});
// Runs a desktop tool when it is installed; true when it ran and exited with 0.
bool RunToolIfPresent(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// mimeapps.list: sets (handler non-empty) or removes (handler empty) the default handler of a
// MIME type in [Default Applications], keeping every other line. True when the file is as asked.
bool SetDefaultHandler(const std::string& mimeapps_path, const std::string& mime_type, const std::string& handler);
// The default handler listed for mime_type, "" when none.
std::string DefaultHandler(const std::string& mimeapps_path, const std::string& mime_type);

}  // namespace mandra
