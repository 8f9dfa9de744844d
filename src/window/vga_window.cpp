#include "window/vga_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "audio/session_bus.h"
#include "process/exit_cleanup.h"

namespace window {

namespace {

// 4:3 at twice the text mode's 400 lines less a little: fits common screens whole.
constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 720;
// How often an idle window's thread looks at its events (moves, exposes, the close box)
// where it cannot watch the display's connection for them.
constexpr auto kIdleEventInterval = std::chrono::milliseconds(50);
// Where it can: only for events SDL queues from elsewhere.
constexpr int kWatchedIdleIntervalMs = 500;

std::string SdlError(const char* what) {
    return std::string(what) + ": " + SDL_GetError();
}

// Signals are the show's thread's business; only faults of this thread's own stay here.
// It starts with every signal held and lets the faults through.
void LetFaultsThrough() {
    sigset_t faults;
    sigemptyset(&faults);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        sigaddset(&faults, fault);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
}

// A GL that rasterizes on the processor (Mesa's llvmpipe under Xvfb, for one) costs far
// more per present than SDL's own software renderer on the X server's shared memory.
bool GlRastersOnProcessor(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
    if (!name) return false;
    const std::string text(reinterpret_cast<const char*>(name));
    for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
        if (text.find(cpu) != std::string::npos) return true;
    return false;
}

// Without a GPU's device node GL can only rasterize on the processor: no need to start
// one (its shader compiler alone takes tens of milliseconds) to find that out.
bool HasGpuDevice() {
    return access("/dev/dri", F_OK) == 0 || access("/dev/nvidiactl", F_OK) == 0;
}

// The X display connection's descriptor, readable when events come; -1 elsewhere.
int DisplayDescriptor(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display)
        return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

bool IsModifierAlone(SDL_Scancode key) {
    return (key >= SDL_SCANCODE_LCTRL && key <= SDL_SCANCODE_RGUI) ||
           key == SDL_SCANCODE_CAPSLOCK || key == SDL_SCANCODE_NUMLOCKCLEAR ||
           key == SDL_SCANCODE_SCROLLLOCK || key == SDL_SCANCODE_MODE;
}

}  // namespace

std::unique_ptr<VgaWindow> VgaWindow::open(const std::string& title, std::string& error) {
    std::unique_ptr<VgaWindow> window(new VgaWindow());
    window->events_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    window->wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (window->events_fd_ < 0 || window->wake_fd_ < 0) {
        error = std::string("cannot make the window's event descriptor: ") + std::strerror(errno);
        return nullptr;
    }
    std::promise<std::string> created;
    std::future<std::string> result = created.get_future();
    window->thread_ = process::StartWithSignalsHeld([w = window.get(), title, &created] {
        LetFaultsThrough();
        std::string failure;
        if (!w->create(title, failure)) {
            w->destroy();
            created.set_value(failure);
            return;
        }
        created.set_value("");
        w->run();
    });
    error = result.get();
    if (error.empty()) return window;
    window->thread_.join();
    return nullptr;
}

VgaWindow::~VgaWindow() {
    {
        std::scoped_lock lock(mutex_);
        quit_ = true;
    }
    wake_thread();
    if (thread_.joinable()) thread_.join();
    if (events_fd_ >= 0) ::close(events_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool VgaWindow::create(const std::string& title, std::string& error) {
    // The program handles its own signals; SDL must not turn them into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    audio::KeepSdlFromLaunchingASessionBus();
    // Wayland needs XDG_RUNTIME_DIR; probing it without one only prints noise.
    if (!SDL_getenv("SDL_VIDEODRIVER") && !SDL_getenv("XDG_RUNTIME_DIR"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,KMSDRM,offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SdlError("no display available");
        return false;
    }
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
    choose_renderer();
    if (!renderer_) {
        error = SdlError("cannot draw in the window");
        return false;
    }
    frame_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                          picture::kScreenWidthPx, picture::kScreenHeightPx);
    if (!frame_texture_) {
        error = SdlError("cannot make the screen texture");
        return false;
    }
    SDL_SetTextureScaleMode(frame_texture_, sharp_ ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    rebuild_scaling();
    return true;
}

// On a GPU the picture takes two steps (integer nearest-neighbour, then linear); on the
// processor one linear step, which the renderer does as it presents.
void VgaWindow::choose_renderer() {
    const bool chosen_by_user = SDL_getenv("SDL_RENDER_DRIVER") != nullptr;
    if (!chosen_by_user && !HasGpuDevice()) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ && !chosen_by_user && GlRastersOnProcessor(renderer_)) {
        SDL_DestroyRenderer(renderer_);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    SDL_RendererInfo info;
    sharp_ = renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 &&
             (info.flags & SDL_RENDERER_ACCELERATED) && (info.flags & SDL_RENDERER_TARGETTEXTURE);
}

void VgaWindow::destroy() {
    if (scaled_texture_) SDL_DestroyTexture(scaled_texture_);
    if (prescaled_texture_) SDL_DestroyTexture(prescaled_texture_);
    if (frame_texture_) SDL_DestroyTexture(frame_texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    scaled_texture_ = prescaled_texture_ = frame_texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    video_started_ = false;
}

void VgaWindow::wake_thread() {
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    changed_.notify_all();
}

// Until there is work: a screen, a request, or the display's events. Called with the
// lock held; watching the display, it sleeps without it.
void VgaWindow::wait_for_work(std::unique_lock<std::mutex>& lock, int display_fd) {
    const auto has_work = [&] {
        return quit_ || pending_ || pump_requests_ != pumps_done_ || needs_redraw_ || rescale_;
    };
    if (display_fd < 0) {
        changed_.wait_for(lock, kIdleEventInterval, has_work);
        return;
    }
    if (has_work()) return;
    lock.unlock();
    pollfd watched[] = {{wake_fd_, POLLIN, 0}, {display_fd, POLLIN, 0}};
    ::poll(watched, 2, kWatchedIdleIntervalMs);
    uint64_t count = 0;
    (void)!::read(wake_fd_, &count, sizeof count);
    lock.lock();
}

void VgaWindow::run() {
    picture::RenderCache cache(picture::RenderCache::Kind::kImage);
    const int display_fd = DisplayDescriptor(window_);
    for (;;) {
        std::optional<std::pair<pc::Frame, picture::BlinkPhases>> screen;
        uint64_t handed_over = 0, pump_requests = 0;
        {
            std::unique_lock lock(mutex_);
            wait_for_work(lock, display_fd);
            if (quit_) break;
            screen.swap(pending_);
            handed_over = handed_over_;
            pump_requests = pump_requests_;
        }
        handle_events();
        const bool changed = screen && cache.take(screen->first, screen->second);
        if (changed || rescale_) upload(cache);
        if (needs_redraw_) present();
        // A present waits for the display's answer, and the events read with it are not
        // on the connection any more: taken now, before the next sleep watches it.
        if (display_fd >= 0) handle_events();
        {
            std::scoped_lock lock(mutex_);
            shown_ = handed_over;
            pumps_done_ = pump_requests;
        }
        changed_.notify_all();
    }
    destroy();
}

WindowEvents VgaWindow::take_events() {
    std::scoped_lock lock(mutex_);
    const WindowEvents events = events_;
    events_ = {};
    uint64_t count = 0;
    if (events.close_requested || events.ctrl_c || events.ctrl_break)
        (void)!::read(events_fd_, &count, sizeof count);
    return events;
}

WindowEvents VgaWindow::wait_for_events(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return events_.any(); });
    }
    return take_events();
}

WindowEvents VgaWindow::pump_events() {
    {
        std::unique_lock lock(mutex_);
        const uint64_t request = ++pump_requests_;
        wake_thread();
        changed_.wait(lock, [&] { return pumps_done_ >= request; });
    }
    return take_events();
}

void VgaWindow::show(const pc::Frame& frame, picture::BlinkPhases phases) {
    {
        std::scoped_lock lock(mutex_);
        pending_.emplace(frame, phases);
        ++handed_over_;
    }
    wake_thread();
}

void VgaWindow::wait_until_shown() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return shown_ == handed_over_ && !pending_; });
}

void VgaWindow::handle_events() {
    WindowEvents events;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                events.close_requested = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) events.close_requested = true;
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) rebuild_scaling();
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED) needs_redraw_ = true;
                break;
            case SDL_KEYDOWN: {
                const SDL_Keycode key = event.key.keysym.sym;
                const Uint16 mods = event.key.keysym.mod;
                const bool alt_enter = key == SDLK_RETURN && (mods & KMOD_ALT);
                if (alt_enter && !event.key.repeat) toggle_fullscreen();
                if (key == SDLK_c && (mods & KMOD_CTRL)) events.ctrl_c = true;
                if (key == SDLK_PAUSE && (mods & KMOD_CTRL)) events.ctrl_break = true;
                if (!alt_enter && !event.key.repeat && !IsModifierAlone(event.key.keysym.scancode))
                    events.key_pressed = true;
                break;
            }
            default:
                break;
        }
    }
    if (events.close_requested) close_requested_.store(true);
    std::scoped_lock lock(mutex_);
    const bool urgent_before = events_.close_requested || events_.ctrl_c || events_.ctrl_break;
    events_.close_requested |= events.close_requested;
    events_.ctrl_c |= events.ctrl_c;
    events_.ctrl_break |= events.ctrl_break;
    events_.key_pressed |= events.key_pressed;
    const bool urgent = events.close_requested || events.ctrl_c || events.ctrl_break;
    const uint64_t one = 1;
    if (urgent && !urgent_before) (void)!::write(events_fd_, &one, sizeof one);
}

void VgaWindow::toggle_fullscreen() {
    const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    rebuild_scaling();
}

// The prescaled texture is the integer upscale for the current output size.
void VgaWindow::rebuild_scaling() {
    SDL_GetRendererOutputSize(renderer_, &output_width_, &output_height_);
    const picture::SharpScaling scaling = picture::FitSharp4x3(output_width_, output_height_);
    const bool same_prescale = prescaled_texture_ && scaling.prescale_x == scaling_.prescale_x &&
                               scaling.prescale_y == scaling_.prescale_y;
    scaling_ = scaling;
    needs_redraw_ = true;
    if (!sharp_) {
        rebuild_processor_scaling();
        return;
    }
    if (same_prescale) return;
    if (prescaled_texture_) SDL_DestroyTexture(prescaled_texture_);
    prescaled_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                          picture::kScreenWidthPx * scaling_.prescale_x,
                          picture::kScreenHeightPx * scaling_.prescale_y);
    if (!prescaled_texture_) {
        sharp_ = false;
        SDL_SetTextureScaleMode(frame_texture_, SDL_ScaleModeLinear);
        return;
    }
    SDL_SetTextureScaleMode(prescaled_texture_, SDL_ScaleModeLinear);
    if (SDL_SetRenderTarget(renderer_, prescaled_texture_) == 0) {
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
    }
}

// On the processor the picture is scaled as it goes into a texture of its shown size,
// which the renderer then copies as it is; without that texture, the renderer scales.
void VgaWindow::rebuild_processor_scaling() {
    if (scaled_texture_ && scaler_.width() == scaling_.width && scaler_.height() == scaling_.height)
        return;
    if (scaled_texture_) SDL_DestroyTexture(scaled_texture_);
    scaled_texture_ = nullptr;
    scaler_.set_size(scaling_.width, scaling_.height);
    if (scaling_.width <= 0 || scaling_.height <= 0) return;
    scaled_texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                          scaling_.width, scaling_.height);
    // Either texture, this one or the one the renderer scales, takes the picture again.
    rescale_ = true;
}

// Once per changed picture: packed into the texture and, on a GPU, prescaled.
void VgaWindow::upload(picture::RenderCache& cache) {
    void* pixels = nullptr;
    int pitch_bytes = 0;
    rescale_ = false;
    if (scaled_texture_) {
        if (SDL_LockTexture(scaled_texture_, nullptr, &pixels, &pitch_bytes) != 0) return;
        scaler_.scale(cache.image(), static_cast<uint32_t*>(pixels), pitch_bytes / 4);
        SDL_UnlockTexture(scaled_texture_);
        needs_redraw_ = true;
        return;
    }
    if (SDL_LockTexture(frame_texture_, nullptr, &pixels, &pitch_bytes) != 0) return;
    picture::ToXrgb8888(cache.image(), static_cast<uint32_t*>(pixels), pitch_bytes / 4);
    SDL_UnlockTexture(frame_texture_);
    if (sharp_ && prescaled_texture_ && SDL_SetRenderTarget(renderer_, prescaled_texture_) == 0) {
        SDL_RenderCopy(renderer_, frame_texture_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
    }
    needs_redraw_ = true;
}

// The picture and the black margins beside it cover the output: clearing all of it first
// would fill every pixel twice, on the processor a full-window fill a frame.
void VgaWindow::present() {
    const SDL_Rect target{scaling_.x, scaling_.y, scaling_.width, scaling_.height};
    const int right = target.x + target.w, bottom = target.y + target.h;
    const SDL_Rect margins[] = {{0, 0, output_width_, target.y},
                                {0, bottom, output_width_, output_height_ - bottom},
                                {0, target.y, target.x, target.h},
                                {right, target.y, output_width_ - right, target.h}};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    for (const SDL_Rect& margin : margins)
        if (margin.w > 0 && margin.h > 0) SDL_RenderFillRect(renderer_, &margin);
    SDL_Texture* shown = sharp_ ? prescaled_texture_ : frame_texture_;
    if (scaled_texture_) shown = scaled_texture_;
    SDL_RenderCopy(renderer_, shown, nullptr, &target);
    SDL_RenderPresent(renderer_);
    needs_redraw_ = false;
    ++frames_presented_;
}

}  // namespace window
