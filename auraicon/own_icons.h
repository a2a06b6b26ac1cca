// The library's own icons, drawn at any size: 401 ".mp3", 402 ".wav", 403 ".pls", 404 ".m3u" and
// 100 for any other file.
#pragma once
#include <cstdint>

#include "auraicon/com_types.h"

namespace mandra {

constexpr int32_t kIconOther = 100;
constexpr int32_t kIconMp3 = 401;
constexpr int32_t kIconWav = 402;
constexpr int32_t kIconPls = 403;
constexpr int32_t kIconM3u = 404;

// The icon numbered id at size x size (1 to kMaxIconSide); empty for an id the library lacks.
IconImage DrawOwnIcon(int32_t id, int32_t size);

}  // namespace mandra
