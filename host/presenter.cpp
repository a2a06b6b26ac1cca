#include "host/presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

namespace mandra {

void ConvertRowToXrgb(const uint8_t* entries, int32_t count, const ColourTable& colours, uint32_t* out) {
    for (int32_t x = 0; x < count; ++x) out[x] = colours[entries[x]];
}

Presenter::~Presenter() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
}

bool Presenter::open(SDL_Window* window, bool foreign) {
    window_ = window;
    // The colours are looked up on the CPU anyway and the texture is shown 1:1, so the software
    // renderer costs least (a GL renderer without a GPU costs many times the drawing). A user's
    // SDL_RENDER_DRIVER still chooses for a window of our own.
    const bool user_choice = !foreign && std::getenv("SDL_RENDER_DRIVER") != nullptr;
    renderer_ = SDL_CreateRenderer(window, -1, user_choice ? 0 : SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr && user_choice) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer_ != nullptr;
}

void Presenter::fill_black() {
    if (renderer_ == nullptr) return;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    seen_any_ = false;  // the next present draws the raster again
}

bool Presenter::present(const SaverEngine& engine, bool force) {
    if (renderer_ == nullptr) return false;
    const FrameView view = engine.view();
    if (view.entries == nullptr || view.colours == nullptr || view.width <= 0 || view.height <= 0) return false;
    const uint32_t raster = engine.raster_version();
    const uint32_t colours = engine.colour_version();
    if (!force && seen_any_ && raster == raster_seen_ && colours == colours_seen_) return false;
    if (texture_ == nullptr || texture_width_ != view.width || texture_height_ != view.height) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, view.width,
                                     view.height);
        if (texture_ == nullptr) return false;
        texture_width_ = view.width;
        texture_height_ = view.height;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
    // A copy of the colours, so that one present shows one palette even while it changes.
    const ColourTable table = *view.colours;
    for (int32_t y = 0; y < view.height; ++y) {
        ConvertRowToXrgb(view.entries + static_cast<size_t>(y) * view.stride, view.width, table,
                         reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch));
    }
    SDL_UnlockTexture(texture_);
    const SDL_Rect dest{0, 0, view.width, view.height};
    int output_width = 0, output_height = 0;
    SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
    if (output_width > view.width || output_height > view.height) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    SDL_RenderPresent(renderer_);
    raster_seen_ = raster;
    colours_seen_ = colours;
    seen_any_ = true;
    ++presented_;
    return true;
}

}  // namespace mandra
