#pragma once
// Band-limited rate conversion for the chip's output: a windowed-sinc filter bank, one
// filter per fractional position, chosen from exact integer positions so that output
// frame j always sits at input position j * in_rate / out_rate, however long the run.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

class FirResampler {
  public:
    static constexpr int kTaps = 32;
    static constexpr int kPhases = 256;

    FirResampler(int in_rate_hz, int out_rate_hz);

    int in_rate_hz() const { return in_rate_hz_; }
    int out_rate_hz() const { return out_rate_hz_; }
    bool passthrough() const { return in_rate_hz_ == out_rate_hz_; }

    // The last input sample that output frame j reads (the filter's newest tap).
    int64_t newest_input_for(int64_t frame) const { return frame * in_rate_hz_ / out_rate_hz_; }
    // Output frames first .. first + count - 1 into `out`. `input[i - input_first]` is
    // input sample i; every sample the frames read (kTaps back from the newest) must be
    // there. The filter delays by kTaps / 2 input samples. Each frame is its taps summed
    // in order in single precision, so the result is the same however the frames are
    // split into calls.
    void frames(int64_t first, int count, const float* input, int64_t input_first,
                int16_t* out) const;

  private:
    template <int kLanes>
    void frame_block(int64_t first, const float* input, int64_t input_first, int16_t* out) const;

    int in_rate_hz_;
    int out_rate_hz_;
    // One output frame's step through the input, in whole samples and the rest (of
    // out_rate_hz_), and through the filter's phases, in whole phases and the rest.
    int64_t step_whole_;
    int64_t step_fraction_;
    int64_t step_phases_;
    int64_t step_phase_fraction_;
    std::vector<float> taps_;  // kPhases rows of kTaps
};

}  // namespace pc
