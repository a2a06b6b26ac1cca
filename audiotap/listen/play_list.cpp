/*
 * Flattens a mix of files, URIs and play lists into one list of titled entries. Expand passes
 * anything that is not a local play list straight to the output; a list is read, parsed by its
 * extension, and its entries go back through Expand one level deeper. Problems are gathered as
 * text and do not stop the remaining inputs. ExpandPlayListInputs then prints them and writes the
 * result back into the options as two parallel lists.
 */
#include "audiotap/listen/play_list.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace mandra {

namespace {

// Inputs start at depth 0, so lists at depths 0 to 3 are read and one at depth 4 is reported. This
// also ends a list that names itself.
constexpr int kMaxListDepth = 4;
constexpr size_t kMaxListBytes = 4u << 20;

bool EndsWithNoCase(const std::string& text, const char* end) {
    const size_t n = std::char_traits<char>::length(end);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

bool IsUri(const std::string& entry) {
    const size_t colon = entry.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    return std::all_of(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

std::string Resolved(const std::string& entry, const std::string& folder) {
    if (entry.empty() || entry[0] == '/' || IsUri(entry) || folder.empty()) return entry;
    return folder + "/" + entry;
}

// A bare "list.m3u" gives ".", so its entry "a.mp3" becomes "./a.mp3". The root is kept as "/"
// because an empty folder would make Resolved leave the entry unprefixed.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // A UTF-8 byte order mark would stick to the first line and hide a "[playlist]" header or a
    // '#'.
    std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    for (std::string line; std::getline(in, line);) lines.push_back(Trimmed(line));
    return lines;
}

bool ReadList(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return text->size() <= kMaxListBytes;
}

// The title travels only with an input that is itself playable; a nested list's own title is
// dropped in favour of those inside it.
void Expand(const std::string& input, const std::string& title, int depth, std::vector<PlayEntry>* out,
            std::vector<std::string>* problems) {
    // A URI ending in ".m3u" is handed on as an entry, since ReadList opens local files only.
    if (!IsPlayListName(input) || IsUri(input)) {
        out->push_back({input, title});
        return;
    }
    if (depth >= kMaxListDepth) {
        problems->push_back(input + ": play lists nested too deep");
        return;
    }
    std::string text;
    if (!ReadList(input, &text)) {
        problems->push_back(input + ": cannot read the play list");
        return;
    }
    const std::string folder = FolderOf(input);
    const std::vector<PlayEntry> entries =
        EndsWithNoCase(input, ".pls") ? ParsePls(text, folder) : ParseM3u(text, folder);
    if (entries.empty()) problems->push_back(input + ": the play list is empty");
    // Going depth first puts a nested list's entries exactly where the list stood.
    for (const PlayEntry& e : entries) Expand(e.input, e.title, depth + 1, out, problems);
}

}  // namespace

bool IsPlayListName(const std::string& name) {
    return EndsWithNoCase(name, ".m3u") || EndsWithNoCase(name, ".m3u8") || EndsWithNoCase(name, ".pls");
}

std::vector<PlayEntry> ParseM3u(const std::string& text, const std::string& folder) {
    std::vector<PlayEntry> entries;
    std::string title;
    for (const std::string& line : Lines(text)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            // "#EXTINF:seconds,text" names the entry that follows.
            if (line.compare(0, 8, "#EXTINF:") == 0) {
                // Cutting at the first comma keeps later ones: "#EXTINF:60,Song, live" gives
                // "Song, live". Without a comma the pending title becomes empty.
                const size_t comma = line.find(',');
                title = comma == std::string::npos ? std::string() : Trimmed(line.substr(comma + 1));
            }
            continue;
        }
        entries.push_back({Resolved(line, folder), title});
        // A title serves one entry; kept, it would also label the next entry that has none.
        title.clear();
    }
    return entries;
}

std::vector<PlayEntry> ParsePls(const std::string& text, const std::string& folder) {
    // Keyed by number, so "File2" and "Title2" meet whichever comes first, gaps do no harm, and
    // the result follows the numbers rather than the lines. A repeated key overwrites the earlier
    // value.
    std::map<long, PlayEntry> numbered;
    bool in_list = false;
    for (const std::string& line : Lines(text)) {
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            in_list = strcasecmp(line.c_str(), "[playlist]") == 0;
            continue;
        }
        // The first '=' splits the line, so a URI value may contain more of them.
        const size_t equals = line.find('=');
        if (!in_list || equals == std::string::npos) continue;
        const std::string key = Trimmed(line.substr(0, equals));
        const std::string value = Trimmed(line.substr(equals + 1));
        for (const char* field : {"File", "Title"}) {
            const size_t n = std::char_traits<char>::length(field);
            // Needs at least one character after the field name, which leaves out a bare "File";
            // "NumberOfEntries" matches neither field.
            if (key.size() <= n || strncasecmp(key.c_str(), field, n) != 0) continue;
            char* end = nullptr;
            const long number = std::strtol(key.c_str() + n, &end, 10);
            // The whole remainder must be a number: "File10" gives 10, "File1x" is skipped.
            if (end == nullptr || *end != '\0' || number < 0) continue;
            if (field[0] == 'F') {
                numbered[number].input = Resolved(value, folder);
            } else {
                numbered[number].title = value;
            }
        }
    }
    std::vector<PlayEntry> entries;
    for (auto& [number, entry] : numbered) {
        // A title without a file, or a file with an empty value, yields no entry.
        if (!entry.input.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<PlayEntry> ExpandPlayLists(const std::vector<std::string>& inputs, std::vector<std::string>* problems) {
    std::vector<PlayEntry> out;
    for (const std::string& input : inputs) Expand(input, {}, 0, &out, problems);
    return out;
}

}  // namespace mandra

#include <cstdio>

#include "audiotap/listen/listen_options.h"

namespace mandra {

void ExpandPlayListInputs(ListenOptions& options) {
    std::vector<std::string> problems;
    const std::vector<PlayEntry> entries = ExpandPlayLists(options.inputs, &problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "mandra-listen: %s\n", problem.c_str());
    // Both lists are cleared and refilled together, so the title at an index belongs to the input
    // at that index.
    options.inputs.clear();
    options.input_titles.clear();
    for (const PlayEntry& e : entries) {
        options.inputs.push_back(e.input);
        options.input_titles.push_back(e.title);
    }
}

}  // namespace mandra
