/*
 * Shows screen images in a resizable SDL window and turns window and key events into flags for the
 * caller. Open has create build the window, renderer and textures in turn, and the destructor also
 * cleans up after a failed step. present uploads an image, enlarges it by whole factors into a
 * second texture where possible, and stretches that into the rectangle rebuild_scaling worked out.
 * Size changes are noticed in pump_events, so it has to be called between frames for the picture
 * to follow the window.
 */
#include "frontend/window/vga_window.h"

#include <SDL.h>

#include <algorithm>

namespace frontend {

namespace {

// 4:3 at twice the text mode's 400 lines less a little: fits common screens whole.
constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 720;

std::string SdlError(const char* what) {
    // SDL keeps only its latest message, so this must be called before any other SDL call that
    // could fail.
    return std::string(what) + ": " + SDL_GetError();
}

}  // namespace

std::unique_ptr<VgaWindow> VgaWindow::Open(const std::string& title, std::string& error) {
    std::unique_ptr<VgaWindow> window(new VgaWindow());
    // On failure the half-built window is destroyed here, and its destructor frees only what
    // create had got to.
    if (!window->create(title, error)) return nullptr;
    return window;
}

bool VgaWindow::create(const std::string& title, std::string& error) {
    // The program handles its own signals; SDL must not turn them into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Wayland needs XDG_RUNTIME_DIR; probing it without one only prints noise.
    if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("XDG_RUNTIME_DIR"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,KMSDRM,offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SdlError("no display available");
        return false;
    }
    // Set right after the start succeeds, so that every later failure also shuts the video
    // subsystem down.
    video_started_ = true;
    // Without a display SDL falls back to drivers that draw nowhere; only a user who asks
    // for one by name gets it.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER")) {
        error = "no display available (neither DISPLAY nor WAYLAND_DISPLAY leads to one)";
        return false;
    }

    int width = kDefaultWidth, height = kDefaultHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // At most nine tenths of the usable desktop, then trimmed back to 4:3. A usable area of
        // 1280x680 allows 960x612; the height limits the width to 612 * 4 / 3 = 816, and the
        // window becomes 816x612.
        width = std::min(width, usable.w * 9 / 10);
        height = std::min(height, usable.h * 9 / 10);
        width = std::min(width, height * 4 / 3);
        height = width * 3 / 4;
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        error = SdlError("cannot open a window");
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 160, 120);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    // A renderer without render targets will do as well; rebuild_scaling then leaves out the
    // prescaled texture.
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
        error = SdlError("cannot draw in the window");
        return false;
    }
    // A streaming texture can be locked and rewritten for each frame. SDL's RGB888 takes 32 bits
    // per pixel, which fits the uint32_t values present writes.
    frame_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                          kScreenWidthPx, kScreenHeightPx);
    if (!frame_texture_) {
        error = SdlError("cannot make the screen texture");
        return false;
    }
    // Works out the target rectangle and filters, which present needs from its first call.
    rebuild_scaling();
    return true;
}

VgaWindow::~VgaWindow() {
    // Textures belong to the renderer and the renderer to the window, so they go in that order,
    // with the video subsystem last.
    if (prescaled_texture_) SDL_DestroyTexture(prescaled_texture_);
    if (frame_texture_) SDL_DestroyTexture(frame_texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The prescaled texture is the integer upscale for the current output size; without
// render-target support the picture goes to the window in one linear step.
void VgaWindow::rebuild_scaling() {
    // Asks for the size in real pixels, which on a high-DPI display can be larger than the window
    // size.
    SDL_GetRendererOutputSize(renderer_, &output_width_, &output_height_);
    const SharpScaling scaling = FitSharp4x3(output_width_, output_height_);
    // A small resize often keeps the whole-number factors, and then the texture is reused and only
    // the target rectangle changes. A redraw is needed even so.
    const bool same_prescale = prescaled_texture_ && scaling.prescale_x == scaling_.prescale_x &&
                               scaling.prescale_y == scaling_.prescale_y;
    scaling_ = scaling;
    needs_redraw_ = true;
    if (same_prescale) return;
    if (prescaled_texture_) SDL_DestroyTexture(prescaled_texture_);
    prescaled_texture_ = nullptr;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_TARGETTEXTURE))
        prescaled_texture_ = SDL_CreateTexture(
            renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
            kScreenWidthPx * scaling_.prescale_x, kScreenHeightPx * scaling_.prescale_y);
    if (prescaled_texture_) SDL_SetTextureScaleMode(prescaled_texture_, SDL_ScaleModeLinear);
    // Nearest filtering in the whole-number step turns each source pixel into a sharp block, and
    // the linear filter then smooths only the remaining fractional step. Without the middle
    // texture, the single step has to be linear.
    SDL_SetTextureScaleMode(frame_texture_,
                            prescaled_texture_ ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

void VgaWindow::toggle_fullscreen() {
    // The state is read from the window rather than kept in a member, so it cannot drift from what
    // SDL has.
    const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    rebuild_scaling();
}

WindowEvents VgaWindow::pump_events() {
    WindowEvents events;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                events.close_requested = true;
                break;
            case SDL_WINDOWEVENT:
                // SDL may report the closing of the last window both ways; setting the same flag
                // twice does no harm.
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) events.close_requested = true;
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) rebuild_scaling();
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED) needs_redraw_ = true;
                break;
            case SDL_KEYDOWN: {
                const SDL_Keycode key = event.key.keysym.sym;
                const Uint16 mods = event.key.keysym.mod;
                // Key repeats are ignored, or holding Alt+Enter would flip the window back and
                // forth.
                if (key == SDLK_RETURN && (mods & KMOD_ALT) && !event.key.repeat)
                    toggle_fullscreen();
                if (key == SDLK_c && (mods & KMOD_CTRL)) events.ctrl_c = true;
                if (key == SDLK_PAUSE && (mods & KMOD_CTRL)) events.ctrl_break = true;
                break;
            }
            default:
                break;
        }
    }
    return events;
}

void VgaWindow::present(const ScreenImage& image) {
    void* pixels = nullptr;
    int pitch_bytes = 0;
    // If the lock fails, needs_redraw_ keeps its value, so a pending redraw stays pending.
    if (SDL_LockTexture(frame_texture_, nullptr, &pixels, &pitch_bytes) != 0) return;
    // SDL gives the row length in bytes and may pad rows; divided by 4 it is in pixels, so 2880
    // bytes make 720.
    ToXrgb8888(image, static_cast<uint32_t*>(pixels), pitch_bytes / 4);
    SDL_UnlockTexture(frame_texture_);

    // If the prescaled texture is missing or cannot be made the target, the frame texture is drawn
    // directly.
    SDL_Texture* source = frame_texture_;
    if (prescaled_texture_ && SDL_SetRenderTarget(renderer_, prescaled_texture_) == 0) {
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
        // Drawing must return to the window here, or the clear and the final copy would land in
        // the texture.
        SDL_SetRenderTarget(renderer_, nullptr);
        source = prescaled_texture_;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // The back buffer's content is undefined after a present, and the picture may not cover the
    // window, so the black bars are painted anew each time.
    SDL_RenderClear(renderer_);
    const SDL_Rect target{scaling_.x, scaling_.y, scaling_.width, scaling_.height};
    SDL_RenderCopy(renderer_, source, nullptr, &target);
    SDL_RenderPresent(renderer_);
    needs_redraw_ = false;
}

}  // namespace frontend
