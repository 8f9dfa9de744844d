#pragma once
// Where the BIOS timer ticks fall on an integer clock (audio frames, microseconds): tick k
// (k >= 1, at k * 65536 / 1193182 s) falls on the first frame n with
// n * 1193182 >= k * 65536 * rate. No error adds up, however long the run; the 64-bit
// products hold for about five years of ticks at audio rates, three months in microseconds.

#include <cstdint>

namespace pc {

// The BIOS timer: 1193182 Hz input divided by 65536, about 18.2065 ticks a second.
inline constexpr int64_t kPitInputHz = 1'193'182;
inline constexpr int64_t kPitDivisor = 65'536;

class TickSchedule {
  public:
    explicit TickSchedule(int rate_hz) : rate_hz_(rate_hz), next_frame_(tick_frame(1, rate_hz)) {}

    int64_t ticks() const { return ticks_; }
    int64_t next_tick_frame() const { return next_frame_; }
    // The tick due at next_tick_frame() has run.
    void advance() {
        ++ticks_;
        next_frame_ = tick_frame(ticks_ + 1, rate_hz_);
    }

    static int64_t tick_frame(int64_t tick, int rate_hz) {
        return (tick * kPitDivisor * rate_hz + kPitInputHz - 1) / kPitInputHz;
    }
    // How many ticks fall on frames 0 .. frames-1.
    static int64_t ticks_before(int64_t frames, int rate_hz) {
        if (frames <= 0) return 0;
        return (frames - 1) * kPitInputHz / (kPitDivisor * rate_hz);
    }

  private:
    int rate_hz_;
    int64_t ticks_ = 0;
    int64_t next_frame_;
};

}  // namespace pc
