/*
 * Expands a file mask into directory entries, picks one by index and decodes it according to its
 * ending. LoadImageFile drives the path: PickImageFile lists the folder afresh on each call and
 * chooses a name, which then goes to the animation player, the bitmap reader or the caller's
 * importer. Two positions outlive a call: the process-wide last index, which random and sequential
 * picks both update, and the caller's AnimationCursor.
 */
#include "platform/image_files.h"

#include <dirent.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace mandra {

namespace {

std::string MaskPattern(const std::string& mask) {
    const size_t slash = mask.find_last_of('/');
    return slash == std::string::npos ? mask : mask.substr(slash + 1);
}

bool NameMatches(const char* pattern, const char* name) {
    // fnmatch would demand a dot for "*.*", so a name such as "README" matches only through this
    // shortcut, which also admits names with a leading dot.
    if (std::strcmp(pattern, "*.*") == 0) return true;
    return fnmatch(pattern, name, FNM_CASEFOLD | FNM_PERIOD) == 0;
}

// "dir/base.1" with frame n -> "dir/base.n".
std::string FrameName(const std::string& first_frame, int32_t frame) {
    char number[16];
    std::snprintf(number, sizeof number, ".%lu", static_cast<unsigned long>(static_cast<uint32_t>(frame)));
    // Cuts off two characters, so the name must end in ".1"; LoadImageFile checks that before it
    // comes here.
    return first_frame.substr(0, first_frame.size() - 2) + number;
}

bool LoadAnimation(const std::string& first_frame, AnimationCursor& cursor, DibPicture* out) {
    const bool loaded = ReadBitmapFile(FrameName(first_frame, cursor.frame), out, nullptr);
    // With frames 1..3 and the cursor at 4 moving up, the load fails, the step becomes -1, frame 3
    // is loaded and the cursor ends at 2.
    if (!loaded) cursor.step = -cursor.step;
    cursor.frame += cursor.step;
    if (loaded) return true;
    const bool second = ReadBitmapFile(FrameName(first_frame, cursor.frame), out, nullptr);
    cursor.frame += cursor.step;
    return second;
}

}  // namespace

bool EndsWithNoCase(const std::string& name, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

std::string MaskFolder(const std::string& mask) {
    const size_t slash = mask.find_last_of('/');
    return slash == std::string::npos ? std::string() : mask.substr(0, slash + 1);
}

std::vector<std::string> MatchingEntries(const std::string& mask) {
    std::vector<std::string> names;
    const std::string folder = MaskFolder(mask);
    const std::string pattern = MaskPattern(mask);
    if (pattern.empty()) return names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), &closedir);
    if (!dir) return names;
    while (const dirent* e = readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (NameMatches(pattern.c_str(), e->d_name)) names.emplace_back(e->d_name);
    }
    return names;
}

std::atomic<int32_t>& LastFileIndex() {
    static std::atomic<int32_t> index{0};
    return index;
}

bool PickImageFile(const std::string& mask, bool random, const RandomNumber& rand, std::string* out) {
    out->clear();
    const std::vector<std::string> names = MatchingEntries(mask);
    if (names.empty()) return false;
    std::atomic<int32_t>& last = LastFileIndex();
    // The sum is made in 64 bits so that adding 1 cannot overflow. With 5 names and a last index
    // of 4, 5 % 5 wraps to the first name.
    const int64_t n = random && rand ? rand() : static_cast<int64_t>(last.load(std::memory_order_relaxed)) + 1;
    int64_t index = n % static_cast<int64_t>(names.size());
    // The remainder takes the sign of n: -1 with 5 names gives -1, which becomes index 4.
    if (index < 0) index += static_cast<int64_t>(names.size());
    last.store(static_cast<int32_t>(index), std::memory_order_relaxed);
    *out = MaskFolder(mask) + names[static_cast<size_t>(index)];
    return true;
}

bool LoadImageFile(const std::string& mask, bool random, const RandomNumber& rand, AnimationCursor& cursor,
                   const PictureImporter& import, DibPicture* out) {
    std::string name;
    if (!PickImageFile(mask, random, rand, &name)) return false;
    // Names are compared in lower case; the file is opened by its real name.
    if (EndsWithNoCase(name, ".1")) return LoadAnimation(name, cursor, out);
    if (EndsWithNoCase(name, ".bmp") || EndsWithNoCase(name, ".dib") || EndsWithNoCase(name, ".rle")) {
        return ReadBitmapFile(name, out, nullptr);
    }
    return import && import(name, out);
}

}  // namespace mandra
