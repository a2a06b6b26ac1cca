// Shows the engine's raster in an SDL window: entries through the current 256 colours into a
// streaming texture, 1:1, only when the raster or the colours changed. Main thread only.
#pragma once
#include <cstdint>

#include "host/engine_seam.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace mandra {

// One row of device entries to 0x00RRGGBB.
void ConvertRowToXrgb(const uint8_t* entries, int32_t count, const ColourTable& colours, uint32_t* out);

class Presenter {
public:
    Presenter() = default;
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // foreign: a window lent by another program (it cannot take a GL visual).
    bool open(SDL_Window* window, bool foreign);
    // Presents when the versions moved since the last present (or force); true when it drew.
    bool present(const SaverEngine& engine, bool force);
    // Fills the window with black (the erase of a window whose display does not run).
    void fill_black();
    uint32_t presented_frames() const { return presented_; }

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int32_t texture_width_ = 0, texture_height_ = 0;
    uint32_t raster_seen_ = 0, colours_seen_ = 0;
    bool seen_any_ = false;
    uint32_t presented_ = 0;
};

}  // namespace mandra
