#pragma once
// The song on the user's sound device, in real time: SDL's audio thread renders the
// AdLib card (ticks included) under the machine's interrupt lock. Without a device the
// show runs silent after one line on stderr, and the card is still pumped on the real
// clock from the show's waits, so the player keeps its time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "pc/sound_card.h"

namespace audio {

inline constexpr int kLiveAudioRateHz = 48'000;
// Frames SDL asks for at a time: the song is heard that much after it is played, and
// SDL's audio thread wakes once for each.
inline constexpr int kLiveAudioBufferFrames = 1024;

class LiveAudio {
  public:
    LiveAudio(pc::Machine& machine, std::string_view program_name,
              int device_buffer_frames = kLiveAudioBufferFrames);
    ~LiveAudio();
    LiveAudio(const LiveAudio&) = delete;
    LiveAudio& operator=(const LiveAudio&) = delete;

    bool has_device() const { return device_ != 0; }

    // Silences the device at once (the callback never runs again, so the card may go) and
    // closes it on a thread of its own: SDL's close sleeps out the buffer playing and two
    // more for a drain that nothing needs once the song has stopped.
    void close_in_background();
    // Whether that close is over (at once without a device), and how long it took.
    bool closed() const { return closing_->done.load(); }
    int64_t close_us() const { return closing_->took_us.load(); }
    // For the process's last moments: a close still under way is left to end with the
    // process, so the destructor neither waits for it nor takes SDL's audio down.
    void leave_closing();

  private:
    struct Closing {
        std::atomic<bool> done{false};
        std::atomic<int64_t> took_us{0};
    };

    // Renders into nothing on the real clock: the ticks run, nothing is heard.
    class SilentPump final : public pc::TimeListener {
      public:
        SilentPump(pc::Machine& machine, pc::SoundCard& card);
        int64_t next_due_us() const override { return next_due_us_; }
        void run_due(int64_t now_us) override;
        bool wakes() const override { return false; }

      private:
        pc::SoundCard& card_;
        int64_t start_us_;
        int64_t next_due_us_;
    };

    static void callback(void* self, uint8_t* stream, int bytes);
    bool open_device(int buffer_frames, std::string& error);

    pc::Machine& machine_;
    uint32_t device_ = 0;  // an SDL_AudioDeviceID; SDL stays out of this header
    int device_channels_ = 0;
    bool sdl_audio_started_ = false;
    std::unique_ptr<pc::SoundCard> card_;
    std::vector<int16_t> mono_;
    std::unique_ptr<SilentPump> silent_pump_;
    pc::Subscription silent_pumping_;
    // Shared with the closing thread, which may outlive this object (leave_closing).
    std::shared_ptr<Closing> closing_ = std::make_shared<Closing>();
    std::thread closer_;
    bool left_closing_ = false;
};

}  // namespace audio
