// Play lists as mandra-listen plays them: ".m3u" (one entry a line, "#" comments, "#EXTINF"
// titles) and ".pls" ("FileN=", "TitleN=" in a "[playlist]" section). Relative entries are
// relative to the list's folder; absolute paths and URIs stand as they are.
#pragma once
#include <string>
#include <vector>

namespace mandra {

struct PlayEntry {
    std::string input;  // a file name or a URI
    std::string title;  // from the list; empty when it gives none
    bool operator==(const PlayEntry&) const = default;
};

// ".m3u", ".m3u8" or ".pls", in any case.
bool IsPlayListName(const std::string& name);

std::vector<PlayEntry> ParseM3u(const std::string& text, const std::string& folder);
std::vector<PlayEntry> ParsePls(const std::string& text, const std::string& folder);

// The inputs with every play list replaced by its entries (lists in lists too, a few deep).
// A list that cannot be read, or holds nothing, is reported in *problems and left out.
std::vector<PlayEntry> ExpandPlayLists(const std::vector<std::string>& inputs, std::vector<std::string>* problems);

}  // namespace mandra

namespace mandra {

struct ListenOptions;
// Replaces the play lists among options.inputs by their entries and fills options.input_titles;
// each list that gives nothing is reported on the standard error.
void ExpandPlayListInputs(ListenOptions& options);

}  // namespace mandra
