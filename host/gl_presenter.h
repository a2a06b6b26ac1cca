// Presentation through OpenGL: the raster as an 8-bit texture updated by its changed rows, the
// 256 colours as a 256 x 1 texture updated when they change, the lookup in a fragment shader, the
// frame shown 1:1 at the top left of the window and swapped at the display's refresh. Colour motion
// then costs the CPU 1 KB a palette tick however large the screen. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/engine_seam.h"

struct SDL_Window;
struct SDL_Renderer;

namespace mandra {

struct RowBand;
struct BoxPicture;

// Whether window's display has an OpenGL renderer in hardware (a probe window of its own, so
// the saver's window is left as it is when there is none).
bool HardwareGlAvailable(SDL_Window* window);

class GlPresenter {
public:
    GlPresenter() = default;
    ~GlPresenter();
    GlPresenter(const GlPresenter&) = delete;
    GlPresenter& operator=(const GlPresenter&) = delete;

    // False (and nothing kept) when the window gets no OpenGL context or the shader does not build.
    bool open(SDL_Window* window);
    // Sends the rows of bands (all rows when whole) and, when colours_changed, the colours; draws,
    // lays the boxes over the frame (sent anew when boxes_changed) and swaps.
    bool present(const FrameView& view, const ColourTable& colours, bool colours_changed, bool whole,
                 const std::vector<RowBand>& bands, const std::vector<BoxPicture>* boxes, bool boxes_changed);
    void fill_black();
    const std::string& renderer_name() const { return renderer_name_; }

private:
    bool build(int32_t width, int32_t height);
    void draw_boxes(const std::vector<BoxPicture>* boxes, bool changed, int32_t drawable_h);
    void release();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;  // owns the context
    struct Gl;
    Gl* gl_ = nullptr;
    uint32_t program_ = 0, entries_texture_ = 0, colours_texture_ = 0, quad_ = 0;
    uint32_t box_program_ = 0;
    std::vector<uint32_t> box_textures_;
    int32_t width_ = 0, height_ = 0;
    std::string renderer_name_;
};

}  // namespace mandra
