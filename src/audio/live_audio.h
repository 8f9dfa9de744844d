#pragma once
// The song on the user's sound device, in real time: SDL's audio thread renders the
// AdLib card (ticks included) under the machine's interrupt lock. Without a device the
// show runs silent after one line on stderr, and the card is still pumped on the real
// clock from the show's waits, so the player keeps its time.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "pc/sound_card.h"

namespace frontend {

inline constexpr int kLiveAudioRateHz = 48'000;

class LiveAudio {
  public:
    LiveAudio(pc::Machine& machine, std::string_view program_name);
    ~LiveAudio();
    LiveAudio(const LiveAudio&) = delete;
    LiveAudio& operator=(const LiveAudio&) = delete;

    bool has_device() const { return device_ != 0; }

  private:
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
    bool open_device(std::string& error);

    pc::Machine& machine_;
    uint32_t device_ = 0;  // an SDL_AudioDeviceID; SDL stays out of this header
    int device_channels_ = 0;
    bool sdl_audio_started_ = false;
    std::unique_ptr<pc::SoundCard> card_;
    std::vector<int16_t> mono_;
    std::unique_ptr<SilentPump> silent_pump_;
    pc::Subscription silent_pumping_;
};

}  // namespace frontend
