/*
 * Shows 8-bit frames through OpenGL: the entries go into one texture, the 256 colours into
 * another, and a fragment shader joins them, so a palette change uploads 256 texels instead of the
 * raster. HardwareGlAvailable tells beforehand whether a hardware driver is there. open creates
 * the context, programs and quad; present then builds the textures on a size change, uploads what
 * changed, draws frame and overlay boxes and swaps. The calls share one context and its state,
 * such as the texture units and the bound quad, and release takes it all down again.
 */
#include "host/gl_presenter.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstring>

#include "host/overlay_paint.h"
#include "host/presenter.h"

namespace mandra {

// The entry points used, looked up through SDL so that the program needs no OpenGL library to start.
struct GlPresenter::Gl {
    // decltype takes the type of the header's prototype without calling the function, so nothing
    // here has to be linked.
    decltype(&glGetString) GetString;
    decltype(&glViewport) Viewport;
    decltype(&glClearColor) ClearColor;
    decltype(&glClear) Clear;
    decltype(&glGenTextures) GenTextures;
    decltype(&glDeleteTextures) DeleteTextures;
    decltype(&glBindTexture) BindTexture;
    decltype(&glTexParameteri) TexParameteri;
    decltype(&glTexImage2D) TexImage2D;
    decltype(&glTexSubImage2D) TexSubImage2D;
    decltype(&glPixelStorei) PixelStorei;
    decltype(&glDrawArrays) DrawArrays;
    decltype(&glDisable) Disable;
    // From here on the functions are newer than the basic OpenGL set, and the header supplies
    // ready pointer types for them.
    PFNGLACTIVETEXTUREPROC ActiveTexture;
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
    PFNGLUNIFORM1IPROC Uniform1i;
    PFNGLGENBUFFERSPROC GenBuffers;
    PFNGLDELETEBUFFERSPROC DeleteBuffers;
    PFNGLBINDBUFFERPROC BindBuffer;
    PFNGLBUFFERDATAPROC BufferData;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;

    // Tries all the names even after a miss; a single missing one makes the result false, and open
    // then gives up.
    bool load() {
        bool ok = true;
        auto get = [&ok](auto& fn, const char* name) {
            // decltype(fn) is a reference type here, and the cast needs the plain pointer type
            // beneath it.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_GL_GetProcAddress(name));
            ok = ok && fn != nullptr;
        };
        get(GetString, "glGetString");
        get(Viewport, "glViewport");
        get(ClearColor, "glClearColor");
        get(Clear, "glClear");
        get(GenTextures, "glGenTextures");
        get(DeleteTextures, "glDeleteTextures");
        get(BindTexture, "glBindTexture");
        get(TexParameteri, "glTexParameteri");
        get(TexImage2D, "glTexImage2D");
        get(TexSubImage2D, "glTexSubImage2D");
        get(PixelStorei, "glPixelStorei");
        get(DrawArrays, "glDrawArrays");
        get(Disable, "glDisable");
        get(ActiveTexture, "glActiveTexture");
        get(CreateShader, "glCreateShader");
        get(ShaderSource, "glShaderSource");
        get(CompileShader, "glCompileShader");
        get(GetShaderiv, "glGetShaderiv");
        get(DeleteShader, "glDeleteShader");
        get(CreateProgram, "glCreateProgram");
        get(AttachShader, "glAttachShader");
        get(BindAttribLocation, "glBindAttribLocation");
        get(LinkProgram, "glLinkProgram");
        get(GetProgramiv, "glGetProgramiv");
        get(UseProgram, "glUseProgram");
        get(DeleteProgram, "glDeleteProgram");
        get(GetUniformLocation, "glGetUniformLocation");
        get(Uniform1i, "glUniform1i");
        get(GenBuffers, "glGenBuffers");
        get(DeleteBuffers, "glDeleteBuffers");
        get(BindBuffer, "glBindBuffer");
        get(BufferData, "glBufferData");
        get(VertexAttribPointer, "glVertexAttribPointer");
        get(EnableVertexAttribArray, "glEnableVertexAttribArray");
        return ok;
    }
};

namespace {

// Texel centres throughout: the quad covers the frame pixel for pixel, and an entry e (stored as
// e / 255) finds colour e at (e + 0.5) / 256.
constexpr const char* kVertexShader = R"(#version 110
attribute vec2 corner;
varying vec2 place;
void main() {
    place = vec2((corner.x + 1.0) * 0.5, (1.0 - corner.y) * 0.5);
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// The sampled value is rounded before it is used as an index, because the trip through e / 255 may
// come back slightly off. Entry 200 arrives as about 0.7843, becomes about 200 again, and
// floor(200.5) gives 200; the look-up at 200.5 / 256 then hits the centre of that texel.
constexpr const char* kFragmentShader = R"(#version 110
uniform sampler2D entries;
uniform sampler2D colours;
varying vec2 place;
void main() {
    float e = texture2D(entries, place).r * 255.0;
    gl_FragColor = vec4(texture2D(colours, vec2((floor(e + 0.5) + 0.5) / 256.0, 0.5)).rgb, 1.0);
}
)";

// The overlay's boxes: their own pictures, as they are.
constexpr const char* kBoxShader = R"(#version 110
uniform sampler2D picture;
varying vec2 place;
void main() {
    gl_FragColor = vec4(texture2D(picture, place).rgb, 1.0);
}
)";

// The renderer string usually holds more than the driver's name, so a part of it is enough to
// match. The search minds upper and lower case.
bool SoftwareRendererName(const std::string& name) {
    for (const char* soft : {"llvmpipe", "softpipe", "Software", "swrast", "SVGA3D"})
        if (name.find(soft) != std::string::npos) return true;
    return false;
}

// SDL's OpenGL renderer creates (and owns) a context for the window, vsync'd.
SDL_Renderer* CreateGlRenderer(SDL_Window* window) {
    // The driver's index differs between builds of SDL, so it is found by name. The whole name
    // must match, which keeps "opengles2" out. If creation fails, null is returned without trying
    // another driver.
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info{};
        if (SDL_GetRenderDriverInfo(i, &info) != 0 || std::strcmp(info.name, "opengl") != 0) continue;
        return SDL_CreateRenderer(window, i, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    }
    return nullptr;
}

}  // namespace

namespace {
// Whether the window's X server can have OpenGL in hardware at all: direct rendering (DRI2, DRI3)
// or the vendor's own GLX. Asking costs nothing, unlike loading a driver to find out (Xvfb has none).
bool ServerMayRenderInHardware(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL requires the caller's version in the structure before the call and fails without it.
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info)) return false;
    // On Wayland there is no such extension to ask for, so the answer is yes and the probe context
    // decides; window systems other than these two get no.
    if (info.subsystem != SDL_SYSWM_X11) return info.subsystem == SDL_SYSWM_WAYLAND;
    int opcode = 0, event = 0, error = 0;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(info.info.x11.display, extension, &opcode, &event, &error)) return true;
    return false;
}
}  // namespace

// Two steps, the cheap question first: only if the server may have hardware is a driver loaded.
// The context is made on a hidden 1 by 1 window of its own, so the caller's window is used just
// for the question and gets no context here.
bool HardwareGlAvailable(SDL_Window* window) {
    if (!ServerMayRenderInHardware(window)) return false;
    SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (probe == nullptr) return false;
    bool hardware = false;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
        using GetStringFn = decltype(&glGetString);
        // Creating the context also made it current, which glGetString needs. Only this one
        // function is looked up, as the probe draws nothing.
        auto get_string = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
        const GLubyte* name = get_string ? get_string(GL_RENDERER) : nullptr;
        // The string belongs to the driver, so it is judged before the context is deleted.
        hardware = name != nullptr && !SoftwareRendererName(reinterpret_cast<const char*>(name));
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    return hardware;
}

GlPresenter::~GlPresenter() { release(); }

// Works from any stage of open and may be called repeatedly, since names and pointers are zeroed
// afterwards. After a failed load the names are still 0 and the box list is empty, so no entry
// point that is missing gets called.
void GlPresenter::release() {
    if (gl_ != nullptr && renderer_ != nullptr) {
        if (program_) gl_->DeleteProgram(program_);
        if (box_program_) gl_->DeleteProgram(box_program_);
        if (!box_textures_.empty()) gl_->DeleteTextures(static_cast<GLsizei>(box_textures_.size()), box_textures_.data());
        if (entries_texture_) gl_->DeleteTextures(1, &entries_texture_);
        if (colours_texture_) gl_->DeleteTextures(1, &colours_texture_);
        if (quad_) gl_->DeleteBuffers(1, &quad_);
    }
    program_ = entries_texture_ = colours_texture_ = quad_ = box_program_ = 0;
    box_textures_.clear();
    delete gl_;
    gl_ = nullptr;
    // The renderer owns the context, so it goes last; the deletions above need that context.
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    width_ = height_ = 0;
}

// Starts from a released state, so it can be called again for another window. A failure at any
// step releases what was made so far and returns false. The frame textures are left to the first
// present, which knows the frame size.
bool GlPresenter::open(SDL_Window* window) {
    release();
    window_ = window;
    renderer_ = CreateGlRenderer(window);
    // The code below calls OpenGL directly and relies on the renderer having left its context
    // current.
    if (renderer_ == nullptr || SDL_GL_GetCurrentContext() == nullptr) {
        release();
        return false;
    }
    gl_ = new Gl{};
    if (!gl_->load()) {
        release();
        return false;
    }
    const GLubyte* name = gl_->GetString(GL_RENDERER);
    renderer_name_ = name ? reinterpret_cast<const char*>(name) : "";
    // Returns 0 for a source that does not compile, after deleting the shader object.
    auto compile = [this](GLenum kind, const char* source) -> GLuint {
        const GLuint shader = gl_->CreateShader(kind);
        gl_->ShaderSource(shader, 1, &source, nullptr);
        gl_->CompileShader(shader);
        GLint ok = 0;
        gl_->GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            gl_->DeleteShader(shader);
            return 0;
        }
        return shader;
    };
    auto link = [this, &compile](const char* fragment) -> GLuint {
        // Both are compiled before either is tested, so that the one that succeeded is also
        // deleted below when its partner failed.
        const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader), fs = compile(GL_FRAGMENT_SHADER, fragment);
        GLuint program = 0;
        if (vs && fs) {
            program = gl_->CreateProgram();
            gl_->AttachShader(program, vs);
            gl_->AttachShader(program, fs);
            // Takes effect only at linking, so it comes first. With "corner" at 0 in both
            // programs, one vertex set-up serves the frame and the boxes.
            gl_->BindAttribLocation(program, 0, "corner");
            gl_->LinkProgram(program);
        }
        // A shader attached to a program is only marked here and lives on until the program is
        // deleted.
        if (vs) gl_->DeleteShader(vs);
        if (fs) gl_->DeleteShader(fs);
        GLint linked = 0;
        if (program) gl_->GetProgramiv(program, GL_LINK_STATUS, &linked);
        if (program && !linked) {
            gl_->DeleteProgram(program);
            program = 0;
        }
        return program;
    };
    program_ = link(kFragmentShader);
    box_program_ = link(kBoxShader);
    if (!program_ || !box_program_) {
        release();
        return false;
    }
    // Uniform1i acts on the program in use, hence the switching. The texture units stay fixed from
    // here on: 0 entries, 1 colours, 2 box pictures.
    gl_->UseProgram(box_program_);
    gl_->Uniform1i(gl_->GetUniformLocation(box_program_, "picture"), 2);
    gl_->UseProgram(program_);
    gl_->Uniform1i(gl_->GetUniformLocation(program_, "entries"), 0);
    gl_->Uniform1i(gl_->GetUniformLocation(program_, "colours"), 1);
    // The corners of the whole clip space, in strip order. The quad therefore fills whatever
    // viewport is set, and the viewport alone places a frame or a box.
    static const float kCorners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    gl_->GenBuffers(1, &quad_);
    gl_->BindBuffer(GL_ARRAY_BUFFER, quad_);
    gl_->BufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STATIC_DRAW);
    gl_->VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl_->EnableVertexAttribArray(0);
    gl_->Disable(GL_BLEND);
    gl_->Disable(GL_SCISSOR_TEST);
    gl_->Disable(GL_DEPTH_TEST);
    // Entry rows are one byte per pixel and packed to any length. With the default alignment of 4,
    // a row of 10 bytes would be read as 12 and the picture would slant.
    gl_->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return true;
}

// Gives both textures storage for a new frame size, keeping their names if they exist. The
// contents are undefined afterwards, so present follows with a full upload of colours and entries.
bool GlPresenter::build(int32_t width, int32_t height) {
    auto texture = [this](GLuint& name, GLint unit) {
        if (name == 0) gl_->GenTextures(1, &name);
        gl_->ActiveTexture(GL_TEXTURE0 + unit);
        gl_->BindTexture(GL_TEXTURE_2D, name);
        // No smoothing: entries are indices, and a value halfway between 10 and 200 would pick the
        // unrelated colour 105.
        gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    };
    texture(colours_texture_, 1);
    gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    texture(entries_texture_, 0);
    gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    width_ = width;
    height_ = height;
    return true;
}

// Uploads the colours if needed, then the whole raster or just the given row bands, and draws.
// False means that the presenter is not open. The bands are trusted to lie within the view.
bool GlPresenter::present(const FrameView& view, const ColourTable& colours, bool colours_changed, bool whole,
                          const std::vector<RowBand>& bands, const std::vector<BoxPicture>* boxes,
                          bool boxes_changed) {
    if (gl_ == nullptr) return false;
    // release sets the stored size to 0 by 0, so the first frame after open takes this path too.
    const bool rebuilt = view.width != width_ || view.height != height_;
    if (rebuilt && !build(view.width, view.height)) return false;
    if (colours_changed || rebuilt) {
        uint8_t rgba[256 * 4];
        for (int e = 0; e < 256; ++e) {
            // Splits 0x00RRGGBB into bytes in the order R, G, B, A: 0x00FF8000 becomes 255, 128,
            // 0, 255.
            rgba[e * 4] = static_cast<uint8_t>(colours[e] >> 16);
            rgba[e * 4 + 1] = static_cast<uint8_t>(colours[e] >> 8);
            rgba[e * 4 + 2] = static_cast<uint8_t>(colours[e]);
            rgba[e * 4 + 3] = 255;
        }
        gl_->ActiveTexture(GL_TEXTURE1);
        gl_->BindTexture(GL_TEXTURE_2D, colours_texture_);
        gl_->TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    gl_->ActiveTexture(GL_TEXTURE0);
    gl_->BindTexture(GL_TEXTURE_2D, entries_texture_);
    // Counted in pixels, which here equal bytes. With a width of 640 and a stride of 656, the 16
    // spare bytes of each row are skipped.
    gl_->PixelStorei(GL_UNPACK_ROW_LENGTH, view.stride);
    if (whole || rebuilt) {
        gl_->TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, view.width, view.height, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                           view.entries);
    } else {
        // A band goes to the same rows of the texture: first 100 at stride 640 starts 64000 bytes
        // in. Rows outside the bands keep their earlier upload.
        for (const RowBand& b : bands) {
            gl_->TexSubImage2D(GL_TEXTURE_2D, 0, 0, b.first, view.width, b.count, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                               view.entries + static_cast<size_t>(b.first) * view.stride);
        }
    }
    // Back to tightly packed rows, which the box pictures uploaded later in this call rely on.
    gl_->PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    int drawable_w = 0, drawable_h = 0;
    SDL_GL_GetDrawableSize(window_, &drawable_w, &drawable_h);
    gl_->Viewport(0, 0, drawable_w, drawable_h);
    gl_->ClearColor(0, 0, 0, 1);
    // A swap leaves the back buffer undefined, so the window is cleared and drawn in full even
    // when few rows were uploaded.
    gl_->Clear(GL_COLOR_BUFFER_BIT);
    // The frame 1:1 at the top left; around a smaller frame the window stays black.
    gl_->UseProgram(program_);
    // OpenGL counts y from the bottom. A frame 768 high in a drawable of 1080 starts at 312, which
    // puts its top edge at the window's top.
    gl_->Viewport(0, drawable_h - view.height, view.width, view.height);
    gl_->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    draw_boxes(boxes, boxes_changed, drawable_h);
    SDL_GL_SwapWindow(window_);
    return true;
}

// Keeps one texture per box, index for index, and renews them all when the boxes changed or their
// number differs. A null list counts as empty and frees the old textures. Later boxes cover
// earlier ones, and all lie over the frame.
void GlPresenter::draw_boxes(const std::vector<BoxPicture>* boxes, bool changed, int32_t drawable_h) {
    const size_t count = boxes ? boxes->size() : 0;
    if (changed || box_textures_.size() != count) {
        if (!box_textures_.empty()) gl_->DeleteTextures(static_cast<GLsizei>(box_textures_.size()), box_textures_.data());
        box_textures_.assign(count, 0);
        if (count > 0) gl_->GenTextures(static_cast<GLsizei>(count), box_textures_.data());
        gl_->ActiveTexture(GL_TEXTURE2);
        for (size_t i = 0; i < count; ++i) {
            const BoxPicture& b = (*boxes)[i];
            gl_->BindTexture(GL_TEXTURE_2D, box_textures_[i]);
            gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl_->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // The upload reads width times height pixels, so a 200 by 50 box needs 10000. With
            // fewer, or with an empty size, a 1 by 1 texture without data keeps the indices in
            // step.
            const bool whole_picture =
                b.width > 0 && b.height > 0 && b.pixels.size() >= static_cast<size_t>(b.width) * b.height;
            // 0x00RRGGBB in memory order is B, G, R, 0.
            gl_->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, whole_picture ? b.width : 1, whole_picture ? b.height : 1, 0,
                            GL_BGRA, GL_UNSIGNED_BYTE, whole_picture ? b.pixels.data() : nullptr);
        }
    }
    if (count == 0) return;
    gl_->UseProgram(box_program_);
    gl_->ActiveTexture(GL_TEXTURE2);
    for (size_t i = 0; i < count; ++i) {
        const BoxPicture& b = (*boxes)[i];
        if (b.width <= 0 || b.height <= 0) continue;
        gl_->BindTexture(GL_TEXTURE_2D, box_textures_[i]);
        // Turns the top-down y into OpenGL's: y 20 and height 50 in a drawable of 1080 give 1010.
        gl_->Viewport(b.x, drawable_h - b.y - b.height, b.width, b.height);
        gl_->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    gl_->ActiveTexture(GL_TEXTURE0);
}

// Does nothing before a successful open. The textures keep their contents, so a later present can
// still upload bands alone.
void GlPresenter::fill_black() {
    if (gl_ == nullptr) return;
    int drawable_w = 0, drawable_h = 0;
    SDL_GL_GetDrawableSize(window_, &drawable_w, &drawable_h);
    gl_->Viewport(0, 0, drawable_w, drawable_h);
    gl_->ClearColor(0, 0, 0, 1);
    gl_->Clear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window_);
}

}  // namespace mandra
