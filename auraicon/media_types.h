// The four file types the companion player may own, and how a file name is told to be one.
#pragma once
#include <cstdint>
#include <string>

#include "auraicon/own_icons.h"

namespace mandra {

struct MediaType {
    const char* extension;
    int32_t own_icon;
    const char* mime_type;  // the desktop's name of the type
};

// In the order of the registration table.
constexpr MediaType kMediaTypes[] = {
    {".mp3", kIconMp3, "audio/mpeg"},
    {".wav", kIconWav, "audio/x-wav"},
    {".pls", kIconPls, "audio/x-scpls"},
    {".m3u", kIconM3u, "audio/x-mpegurl"},
};

// The player's class prefix: the player owns ".mp3" while HKCR ".mp3" is "Auralith.mp3".
constexpr char kPlayerClassPrefix[] = "Auralith";
inline std::string PlayerClassOf(const MediaType& type) { return std::string(kPlayerClassPrefix) + type.extension; }

// The type of a file name: the first of ".wav", ".mp3", ".pls", ".m3u" found anywhere in the
// lower-cased name, in that order; nullptr when none is.
const MediaType* MediaTypeOfName(const std::string& file_name);

std::string LowerCase(std::string text);

}  // namespace mandra
