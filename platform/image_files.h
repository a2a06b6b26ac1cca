// Picking a picture file from a mask and loading it: bitmap files, numbered animations ("x.1",
// "x.2", ...) and, through an importer the caller gives, every other format.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dib_reader.h"

namespace mandra {

// The entries of the mask's folder whose names match its last part ("*" and "?", without regard
// to case; "*.*" matches every name), in the order the file system lists them. Folders that match
// are included; "." and ".." never are. A mask without a folder looks in the current one.
std::vector<std::string> MatchingEntries(const std::string& mask);
// The mask's folder with its trailing "/", or "" when it has none.
std::string MaskFolder(const std::string& mask);

// Where sequential picks continue; process-wide, starts at 0.
std::atomic<int32_t>& LastFileIndex();

// A random number 0..32767 for random picks.
using RandomNumber = std::function<int32_t()>;
// The imported picture of a file in another format; false when no filter can read it.
using PictureImporter = std::function<bool(const std::string& file, DibPicture* out)>;

// One of the mask's matches: at random when random is set, else the one after the last pick;
// the index picked becomes the last file index. False (and *out empty) when nothing matches.
bool PickImageFile(const std::string& mask, bool random, const RandomNumber& rand, std::string* out);

// The number of the next animation frame to load and the direction the frames run in.
struct AnimationCursor {
    int32_t frame = 1;
    int32_t step = 1;
};

// Picks a file and loads it. A name ending in ".1" plays a numbered animation: the cursor's frame
// is loaded and the cursor moves on; at a frame that does not load, the direction turns and the
// frame on the other side is loaded instead (so frames 1..3 play 1, 2, 3, 3, 2, 1, 1, 2, ...).
// ".bmp", ".dib" and ".rle" (any case) are bitmap files; other names go to the importer.
bool LoadImageFile(const std::string& mask, bool random, const RandomNumber& rand, AnimationCursor& cursor,
                   const PictureImporter& import, DibPicture* out);

// True when the name ends in suffix, compared without regard to case.
bool EndsWithNoCase(const std::string& name, const char* suffix);

}  // namespace mandra
