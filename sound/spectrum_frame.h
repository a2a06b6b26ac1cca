// The 5206-byte block shared between every saver process, the audio tap and the companion
// player. Offsets are a fixed cross-process format; fields that do not fall on a 4-byte
// boundary (766, 770, 1038, ...) are accessed through byte copies, never through a cast.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace mandra {

// A little-endian field of T at any byte offset. load/store copy bytes; the signal fence
// keeps the compiler from caching a value that another process may change at any time.
template <typename T>
struct Unaligned {
    unsigned char raw[sizeof(T)];

    T load() const {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        T v;
        std::memcpy(&v, raw, sizeof(T));
        return v;
    }
    void store(T v) {
        std::memcpy(raw, &v, sizeof(T));
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
};

using U16 = Unaligned<uint16_t>;
using U32 = Unaligned<uint32_t>;
using I32 = Unaligned<int32_t>;
using F32 = Unaligned<float>;

struct WaveFormatEx {
    U16 format_tag;          // 1092
    U16 channels;            // 1094
    U32 samples_per_sec;     // 1096
    U32 avg_bytes_per_sec;   // 1100
    U16 block_align;         // 1104
    U16 bits_per_sample;     // 1106
    U16 extra_size;          // 1108
};

constexpr uint32_t kSpectrumFrameSize = 5206;
constexpr uint32_t kSpectrumFrameVersion = 14;
constexpr int kBandCount = 16;
constexpr int kRawAudioBytes = 4096;

struct SpectrumFrame {
    U32 block_size;                 // 0
    U32 version;                    // 4
    U32 analysis_tick;              // 8
    F32 left_energy;                // 12
    F32 right_energy;               // 16
    F32 full_scale_energy;          // 20
    U32 window_count;               // 24  analyses in the current window, 1..N
    U32 window_length;              // 28  N, 1..20
    F32 full_scale_band;            // 32
    unsigned char unused36[64];     // 36
    F32 left_bands[kBandCount];     // 100
    F32 right_bands[kBandCount];    // 164
    unsigned char unused228[12];    // 228
    char track_b[64];               // 240
    char track_c[64];               // 304
    char track_a[64];               // 368
    U32 track_change;               // 432
    unsigned char unused436[8];     // 436
    U16 player_major;               // 444
    U16 player_minor;               // 446  the tap analyses only while non-zero
    U16 saver_major;                // 448
    U16 saver_minor;                // 450
    unsigned char unused452[20];    // 452
    I32 saver_windows;              // 472
    I32 palette_uses_sound;         // 476
    I32 modules_use_sound;          // 480
    I32 sound_enabled_palette;      // 484
    I32 sound_enabled_modules;      // 488
    I32 full_screen_windows;        // 492
    I32 auto_gain;                  // 496
    unsigned char unused500[266];   // 500
    I32 slow_cpu;                   // 766
    I32 sound_arriving;             // 770
    I32 saver_clients;              // 774
    char display_name[260];         // 778
    I32 request_reinit;             // 1038
    I32 request_capture;            // 1042
    I32 left_right_keys;            // 1046
    U16 last_digit_key;             // 1050
    I32 up_down_keys;               // 1052
    I32 request_player_close;       // 1056
    I32 request_reload_preview;     // 1060
    I32 external_preview;           // 1064
    I32 request_screen_shot;        // 1068
    I32 request_wallpaper;          // 1072
    I32 request_screen_shot2;       // 1076
    unsigned char unused1080[12];   // 1080
    WaveFormatEx format;            // 1092
    unsigned char raw_audio[kRawAudioBytes];  // 1110
};

#define MANDRA_FRAME_AT(field, off) static_assert(offsetof(SpectrumFrame, field) == (off), #field)
MANDRA_FRAME_AT(block_size, 0);
MANDRA_FRAME_AT(version, 4);
MANDRA_FRAME_AT(analysis_tick, 8);
MANDRA_FRAME_AT(left_energy, 12);
MANDRA_FRAME_AT(right_energy, 16);
MANDRA_FRAME_AT(full_scale_energy, 20);
MANDRA_FRAME_AT(window_count, 24);
MANDRA_FRAME_AT(window_length, 28);
MANDRA_FRAME_AT(full_scale_band, 32);
MANDRA_FRAME_AT(left_bands, 100);
MANDRA_FRAME_AT(right_bands, 164);
MANDRA_FRAME_AT(track_b, 240);
MANDRA_FRAME_AT(track_c, 304);
MANDRA_FRAME_AT(track_a, 368);
MANDRA_FRAME_AT(track_change, 432);
MANDRA_FRAME_AT(player_major, 444);
MANDRA_FRAME_AT(player_minor, 446);
MANDRA_FRAME_AT(saver_major, 448);
MANDRA_FRAME_AT(saver_minor, 450);
MANDRA_FRAME_AT(saver_windows, 472);
MANDRA_FRAME_AT(palette_uses_sound, 476);
MANDRA_FRAME_AT(modules_use_sound, 480);
MANDRA_FRAME_AT(sound_enabled_palette, 484);
MANDRA_FRAME_AT(sound_enabled_modules, 488);
MANDRA_FRAME_AT(full_screen_windows, 492);
MANDRA_FRAME_AT(auto_gain, 496);
MANDRA_FRAME_AT(slow_cpu, 766);
MANDRA_FRAME_AT(sound_arriving, 770);
MANDRA_FRAME_AT(saver_clients, 774);
MANDRA_FRAME_AT(display_name, 778);
MANDRA_FRAME_AT(request_reinit, 1038);
MANDRA_FRAME_AT(request_capture, 1042);
MANDRA_FRAME_AT(left_right_keys, 1046);
MANDRA_FRAME_AT(last_digit_key, 1050);
MANDRA_FRAME_AT(up_down_keys, 1052);
MANDRA_FRAME_AT(request_player_close, 1056);
MANDRA_FRAME_AT(request_reload_preview, 1060);
MANDRA_FRAME_AT(external_preview, 1064);
MANDRA_FRAME_AT(request_screen_shot, 1068);
MANDRA_FRAME_AT(request_wallpaper, 1072);
MANDRA_FRAME_AT(request_screen_shot2, 1076);
MANDRA_FRAME_AT(format, 1092);
MANDRA_FRAME_AT(raw_audio, 1110);
#undef MANDRA_FRAME_AT
static_assert(offsetof(WaveFormatEx, extra_size) == 16);
static_assert(sizeof(WaveFormatEx) == 18);
static_assert(sizeof(SpectrumFrame) == kSpectrumFrameSize);
static_assert(alignof(SpectrumFrame) == 1);

// Copies a text into a fixed field, always terminated.
template <size_t N>
void StoreText(char (&field)[N], const std::string& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}
template <size_t N>
std::string LoadText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// An open view of the shared block. The block lives while any process holds it: each holder keeps
// a shared lock on the object; an opener that can take it exclusively is the first and zeroes it,
// and a holder that closes and can take it exclusively is the last and removes the block and its
// event. An opener that finds it holds a block already removed opens again.
struct SharedFrameHandle {
    SpectrumFrame* frame = nullptr;
    int fd = -1;
    void* event = nullptr;  // sem_t*
    std::string name;
    std::string event_name;
};

// Names: "/MDSAURLSharedFileMappingQZKV.<uid>" and "/KVQZNewFrameEvent.<uid>", or $MANDRA_SHM
// and "$MANDRA_SHM.event" when that variable is set.
std::string SharedFrameName();
std::string SharedEventName();

// Opens (creating when needed) the block. Returns false, with a reason in *error, when the block
// has another size or version, is owned by another user, or cannot be mapped.
bool OpenSharedFrame(SharedFrameHandle& handle, std::string* error = nullptr);
void CloseSharedFrame(SharedFrameHandle& handle);

}  // namespace mandra
