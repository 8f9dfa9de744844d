#pragma once
// An SDL2 window that shows the 720x400 text-mode picture at 4:3 with sharp scaling.
// Resizable; Alt+Enter toggles full screen. It only shows pictures and reports what the
// user did; the show's pace comes from the machine's clock, never from the display.

#include <memory>
#include <string>

#include "frontend/screen_image.h"
#include "frontend/window/sharp_scaling.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace frontend {

struct WindowEvents {
    bool close_requested = false;
    bool ctrl_c = false;
    bool ctrl_break = false;
};

class VgaWindow {
  public:
    // Opens the window, or returns null with a one-line reason (no display, no renderer).
    static std::unique_ptr<VgaWindow> Open(const std::string& title, std::string& error);
    ~VgaWindow();
    VgaWindow(const VgaWindow&) = delete;
    VgaWindow& operator=(const VgaWindow&) = delete;

    WindowEvents pump_events();
    // True when the window lost its picture (resized, exposed) and wants it again.
    bool needs_redraw() const { return needs_redraw_; }
    void present(const ScreenImage& image);
    SDL_Window* sdl_window() const { return window_; }

  private:
    VgaWindow() = default;
    bool create(const std::string& title, std::string& error);
    void toggle_fullscreen();
    void rebuild_scaling();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_texture_ = nullptr;      // 720x400, nearest
    SDL_Texture* prescaled_texture_ = nullptr;  // integer multiple, linear
    SharpScaling scaling_;
    int output_width_ = 0, output_height_ = 0;
    bool needs_redraw_ = true;
    bool video_started_ = false;
};

}  // namespace frontend
