#pragma once
// The AdLib card and the BIOS timer as one sample clock: the emulated OPL2 (`Opl2Chip`,
// at its native 49716 Hz) behind the machine's ports 388h/389h, resampled
// to the output rate, and the user timer tick (int 1Ch) raised at the exact output frame
// where it falls. Ticks are counted in integers from the frame count, so the song keeps
// time with the audio for as long as it plays.

#include <cstdint>
#include <vector>

#include "pc/fir_resampler.h"
#include "pc/opl2_chip.h"
#include "pc/tick_schedule.h"

namespace pc {

class Machine;

inline constexpr int kOplNativeRateHz = 49'716;

class SoundCard {
  public:
    // Attaches the chip to machine.opl(); detaches again when destroyed.
    SoundCard(Machine& machine, int output_rate_hz);
    ~SoundCard();
    SoundCard(const SoundCard&) = delete;
    SoundCard& operator=(const SoundCard&) = delete;

    // Renders the next `frames` mono frames, running every tick that falls among them
    // first, all under the machine's interrupt lock.
    void render(int16_t* mono, int frames);
    // Lets `frames` frames pass with their ticks but without sound, for a card nobody
    // hears: the player keeps its time at a fraction of the cost of rendering.
    void run_unheard(int frames);

    int output_rate_hz() const { return resampler_.out_rate_hz(); }
    int64_t frames_rendered() const { return frames_rendered_; }
    int64_t ticks_raised() const { return ticks_.ticks(); }

  private:
    void generate_chip_until(int64_t chip_samples);

    Machine& machine_;
    Opl2Chip chip_;
    FirResampler resampler_;
    int64_t frames_rendered_ = 0;
    TickSchedule ticks_;
    // Chip output kept from history_base_ on: the filter's reach back and what is new, as
    // the filter reads it.
    std::vector<float> history_;
    int64_t history_base_ = 0;
    std::vector<int16_t> chip_scratch_;
};

}  // namespace pc
