#pragma once
// An SDL2 window that shows the 720x400 text-mode picture at 4:3 with sharp scaling.
// Resizable; Alt+Enter toggles full screen. Everything SDL does for it (the window, its
// events, drawing, presenting) happens on the window's own thread, so a slow present
// never makes the show late: a screen handed over while the last one is still being
// drawn replaces the one waiting, and the frame in between is skipped. The show's pace
// comes from the machine's clock, never from the display.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "pc/frame.h"
#include "picture/render_cache.h"
#include "picture/sharp_scaling.h"
#include "window/linear_scaler.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace window {

struct WindowEvents {
    bool close_requested = false;
    bool ctrl_c = false;
    bool ctrl_break = false;
    // A key as "press any key" means it: neither a modifier alone nor Alt+Enter.
    bool key_pressed = false;
    bool any() const { return close_requested || ctrl_c || ctrl_break || key_pressed; }
};

class VgaWindow {
  public:
    // Opens the window, or returns null with a one-line reason (no display, no renderer).
    static std::unique_ptr<VgaWindow> open(const std::string& title, std::string& error);
    ~VgaWindow();
    VgaWindow(const VgaWindow&) = delete;
    VgaWindow& operator=(const VgaWindow&) = delete;

    // What the user did since the last call, without waiting for the window's thread.
    WindowEvents take_events();
    // Has the window's thread read its events now, then returns as take_events does.
    WindowEvents pump_events();
    // Waits up to `timeout` for the user to do something, then returns as take_events does.
    WindowEvents wait_for_events(std::chrono::milliseconds timeout);
    // Readable while an event the show must act on at once (the close box, a break key)
    // waits to be taken, so a sleep watching it ends then.
    int events_fd() const { return events_fd_; }
    // Whether the user has ever asked the window to close, whoever took that event.
    bool close_requested() const { return close_requested_.load(); }
    // Hands a screen to the window's thread; never waits for a present.
    void show(const pc::Frame& frame, picture::BlinkPhases phases);
    // Waits until everything handed over is on screen (screenshots, tests).
    void wait_until_shown();
    int64_t frames_presented() const { return frames_presented_.load(); }
    SDL_Window* sdl_window() const { return window_; }

  private:
    VgaWindow() = default;
    void run();
    void wake_thread();
    void wait_for_work(std::unique_lock<std::mutex>& lock, int display_fd);
    bool create(const std::string& title, std::string& error);
    void destroy();
    void choose_renderer();
    void handle_events();
    void toggle_fullscreen();
    void rebuild_scaling();
    void rebuild_processor_scaling();
    void upload(picture::RenderCache& cache);
    void present();

    // Shared with the show's thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::pair<pc::Frame, picture::BlinkPhases>> pending_;
    uint64_t handed_over_ = 0, shown_ = 0;
    uint64_t pump_requests_ = 0, pumps_done_ = 0;
    WindowEvents events_;
    int events_fd_ = -1;  // an eventfd, written under mutex_ and read empty by take_events
    int wake_fd_ = -1;    // an eventfd: work for the window's thread (with changed_)
    std::atomic<bool> close_requested_{false};
    bool quit_ = false;
    std::atomic<int64_t> frames_presented_{0};
    std::thread thread_;

    // The window's thread alone.
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_texture_ = nullptr;      // 720x400
    SDL_Texture* prescaled_texture_ = nullptr;  // integer multiple, linear
    SDL_Texture* scaled_texture_ = nullptr;     // on the processor: the picture's own size
    LinearScaler scaler_;
    bool rescale_ = false;  // the scaled texture is new: the picture goes in again
    bool sharp_ = false;    // the renderer draws on a GPU: the two-step sharp scaling
    picture::SharpScaling scaling_;
    int output_width_ = 0, output_height_ = 0;
    bool needs_redraw_ = true;
    bool video_started_ = false;
};

}  // namespace window
