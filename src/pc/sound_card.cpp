/*
 * Keeps output frames, chip samples and timer ticks in step. Rendering cuts each request at the
 * ticks, raises the interrupt there, generates the chip samples the resampler needs and filters
 * them out of history_. The unheard path moves only frames and ticks. Both hold the interrupt lock
 * throughout, so tick handlers run with it held.
 */
#include "pc/sound_card.h"

#include <algorithm>
#include <mutex>

#include "pc/machine.h"

namespace pc {

SoundCard::SoundCard(Machine& machine, int output_rate_hz)
    : machine_(machine), resampler_(kOplNativeRateHz, output_rate_hz), ticks_(output_rate_hz) {
    // The filter reaches back before the first sample: silence, as before power-on.
    history_.assign(FirResampler::kTaps, 0);
    // Puts the first generated chip sample at number 0, right after the silence.
    history_base_ = -FirResampler::kTaps;
    machine_.opl().set_sink([this](uint8_t reg, uint8_t value) { chip_.write(reg, value); });
    machine_.opl().set_reset_sink([this] { chip_.reset(); });
}

SoundCard::~SoundCard() {
    std::scoped_lock lock(machine_.interrupt_lock());
    // The sinks capture this, so they must go before the members do.
    machine_.opl().set_sink(nullptr);
    machine_.opl().set_reset_sink(nullptr);
}

void SoundCard::generate_chip_until(int64_t chip_samples) {
    // One past the newest chip sample held; a request at or below it generates nothing.
    const int64_t have = history_base_ + static_cast<int64_t>(history_.size());
    if (chip_samples <= have) return;
    const int count = static_cast<int>(chip_samples - have);
    chip_scratch_.resize(size_t(count));
    chip_.generate(chip_scratch_.data(), count);
    history_.insert(history_.end(), chip_scratch_.begin(), chip_scratch_.end());
}

void SoundCard::render(int16_t* mono, int frames) {
    std::scoped_lock lock(machine_.interrupt_lock());
    const int64_t end = frames_rendered_ + frames;
    while (frames_rendered_ < end) {
        if (frames_rendered_ == ticks_.next_tick_frame()) {
            // The tick's register writes land on the chip sample this frame starts at.
            generate_chip_until(resampler_.newest_input_for(frames_rendered_));
            ticks_.advance();
            machine_.vectors().raise(kIntUserTick);
        }
        // At 48000 Hz the first tick falls on frame 2637, so a first request for 4096 frames
        // renders 2637, raises the tick, then renders 1459.
        const int64_t segment_end = std::min(end, ticks_.next_tick_frame());
        // The + 1 turns the last sample needed into an exclusive end.
        generate_chip_until(resampler_.newest_input_for(segment_end - 1) + 1);
        const int count = static_cast<int>(segment_end - frames_rendered_);
        resampler_.frames(frames_rendered_, count, history_.data(), history_base_, mono);
        mono += count;
        frames_rendered_ = segment_end;
        // Keep only what the filter can still reach back to.
        const int64_t keep_from =
            resampler_.newest_input_for(frames_rendered_) - FirResampler::kTaps;
        // Waiting for more than 4096 spare samples keeps the costly front erase rare.
        if (keep_from > history_base_ + 4096) {
            history_.erase(history_.begin(), history_.begin() + (keep_from - history_base_));
            history_base_ = keep_from;
        }
    }
}

void SoundCard::run_unheard(int frames) {
    std::scoped_lock lock(machine_.interrupt_lock());
    const int64_t end = frames_rendered_ + frames;
    // A tick exactly at end is left to the next call, as in render.
    while (ticks_.next_tick_frame() < end) {
        frames_rendered_ = ticks_.next_tick_frame();
        ticks_.advance();
        machine_.vectors().raise(kIntUserTick);
    }
    frames_rendered_ = end;
}

}  // namespace pc
