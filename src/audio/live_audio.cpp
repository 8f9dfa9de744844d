#include "audio/live_audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "audio/session_bus.h"
#include "picture/vga_timing.h"

namespace audio {

namespace {

constexpr int64_t kSilentPumpFrames = 4;

// Audio back ends (ALSA above all) print their own complaints on stderr while SDL probes
// them. The user gets one line from us instead, so stderr is parked on /dev/null meanwhile.
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        // The close-on-exec mark says a descriptor was closed at start: it goes back too.
        const int flags = ::fcntl(STDERR_FILENO, F_GETFD);
        saved_cloexec_ = flags >= 0 && (flags & FD_CLOEXEC) != 0;
        saved_ = ::dup(STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
        if (null_fd >= 0) ::close(null_fd);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        ::dup3(saved_, STDERR_FILENO, saved_cloexec_ ? O_CLOEXEC : 0);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
    bool saved_cloexec_ = false;
};

}  // namespace

LiveAudio::LiveAudio(pc::Machine& machine, std::string_view program_name, int device_buffer_frames)
    : machine_(machine) {
    std::string error;
    if (open_device(device_buffer_frames, error)) return;
    std::fprintf(stderr, "%.*s: no sound device (%s); the show runs silent\n",
                 int(program_name.size()), program_name.data(), error.c_str());
    card_ = std::make_unique<pc::SoundCard>(machine_, kLiveAudioRateHz);
    silent_pump_ = std::make_unique<SilentPump>(machine_, *card_);
    silent_pumping_ = machine_.add_time_listener(silent_pump_.get());
}

LiveAudio::~LiveAudio() {
    if (closer_.joinable()) {
        closer_.join();
    } else if (device_ != 0 && !left_closing_) {
        SDL_CloseAudioDevice(device_);  // waits for a running callback
    }
    silent_pumping_.reset();
    card_.reset();
    if (sdl_audio_started_ && !left_closing_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void LiveAudio::close_in_background() {
    if (closer_.joinable() || left_closing_ || closed()) return;
    if (device_ == 0) {
        closing_->done.store(true);
        return;
    }
    // Takes the device's lock: a callback under way finishes first.
    SDL_PauseAudioDevice(device_, 1);
    closer_ = std::thread([device = device_, closing = closing_] {
        const auto start = std::chrono::steady_clock::now();
        SDL_CloseAudioDevice(device);
        closing->took_us.store(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
        closing->done.store(true);
    });
}

void LiveAudio::leave_closing() {
    if (!closer_.joinable()) return;
    left_closing_ = true;
    closer_.detach();
}

bool LiveAudio::open_device(int buffer_frames, std::string& error) {
    KeepSdlFromLaunchingASessionBus();
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    sdl_audio_started_ = true;
    SDL_AudioSpec want{};
    want.freq = kLiveAudioRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(buffer_frames);
    want.callback = &LiveAudio::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Opened paused: the callback must not run before the card exists.
    device_ =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device_ == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_started_ = false;
        return false;
    }
    device_channels_ = have.channels;
    card_ = std::make_unique<pc::SoundCard>(machine_, have.freq);
    mono_.resize(std::max<size_t>(have.samples, size_t(buffer_frames)));
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void LiveAudio::callback(void* self, Uint8* stream, int bytes) {
    auto& audio = *static_cast<LiveAudio*>(self);
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    const int frames = bytes / int(sizeof(int16_t)) / audio.device_channels_;
    if (audio.mono_.size() < size_t(frames)) audio.mono_.resize(size_t(frames));
    audio.card_->render(audio.mono_.data(), frames);
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < audio.device_channels_; ++channel)
            *out++ = audio.mono_[size_t(frame)];
}

LiveAudio::SilentPump::SilentPump(pc::Machine& machine, pc::SoundCard& card)
    : card_(card), start_us_(machine.clock().now_us()), next_due_us_(start_us_) {}

void LiveAudio::SilentPump::run_due(int64_t now_us) {
    const int64_t target = (now_us - start_us_) * card_.output_rate_hz() / 1'000'000;
    if (card_.frames_rendered() < target)
        card_.run_unheard(static_cast<int>(target - card_.frames_rendered()));
    // On the VGA's refresh grid, where the live front ends wake anyway, and no more often
    // than the player's own 18.2 Hz tick: nothing wakes the process for a card nobody hears.
    next_due_us_ = picture::VgaFrameStartUs(picture::VgaFrameAt(now_us) + kSilentPumpFrames);
}

}  // namespace audio
