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
    // Output frame j from the input; `input(i)` gives input sample i (older ones clamp to
    // silence before the stream began). The filter delays by kTaps / 2 input samples.
    template <typename Input>
    int16_t frame(int64_t j, const Input& input) const;

  private:
    int in_rate_hz_;
    int out_rate_hz_;
    std::vector<float> taps_;  // kPhases rows of kTaps
};

template <typename Input>
int16_t FirResampler::frame(int64_t j, const Input& input) const {
    const int64_t position = j * in_rate_hz_;
    const int64_t newest = position / out_rate_hz_;
    if (passthrough()) return input(newest);
    const int64_t phase = (position % out_rate_hz_) * kPhases / out_rate_hz_;
    const float* row = &taps_[static_cast<std::size_t>(phase) * kTaps];
    float sum = 0.0f;
    const int64_t oldest = newest - kTaps + 1;
    for (int t = 0; t < kTaps; ++t) sum += row[t] * static_cast<float>(input(oldest + t));
    const float rounded = sum < 0 ? sum - 0.5f : sum + 0.5f;
    if (rounded >= 32767.0f) return 32767;
    if (rounded <= -32768.0f) return -32768;
    return static_cast<int16_t>(rounded);
}

}  // namespace pc
