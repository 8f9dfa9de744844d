#include "pc/fir_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pc {

namespace {

// Kaiser window: I0 by its series, enough terms for double precision at beta 8.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

int16_t RoundToSample(float sum) {
    const float rounded = sum < 0 ? sum - 0.5f : sum + 0.5f;
    if (rounded >= 32767.0f) return 32767;
    if (rounded <= -32768.0f) return -32768;
    return static_cast<int16_t>(rounded);
}

}  // namespace

FirResampler::FirResampler(int in_rate_hz, int out_rate_hz)
    : in_rate_hz_(in_rate_hz),
      out_rate_hz_(out_rate_hz),
      step_whole_(in_rate_hz / out_rate_hz),
      step_fraction_(in_rate_hz % out_rate_hz),
      step_phases_(int64_t{in_rate_hz % out_rate_hz} * kPhases / out_rate_hz),
      step_phase_fraction_(int64_t{in_rate_hz % out_rate_hz} * kPhases % out_rate_hz),
      taps_(size_t{kPhases} * kTaps) {
    // Cut at 45% of the lower rate, in cycles per input sample.
    const double cutoff = 0.45 * std::min(in_rate_hz, out_rate_hz) / in_rate_hz;
    const double beta = 8.0;
    const double half = kTaps / 2.0;
    for (int p = 0; p < kPhases; ++p) {
        const double frac = static_cast<double>(p) / kPhases;
        double sum = 0.0;
        float* row = &taps_[size_t(p) * kTaps];
        for (int t = 0; t < kTaps; ++t) {
            // Tap t reads input (newest - kTaps + 1 + t); the output sits half the filter
            // behind `newest`, at its fractional position.
            const double x = frac + half - 1.0 - t;
            const double arg = 2.0 * cutoff * x;
            const double sinc =
                x == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
            const double u = x / half;
            const double window =
                std::abs(u) >= 1.0 ? 0.0 : BesselI0(beta * std::sqrt(1.0 - u * u)) / BesselI0(beta);
            const double h = 2.0 * cutoff * sinc * window;
            row[t] = static_cast<float>(h);
            sum += h;
        }
        // Unity gain at DC for every phase: a constant stays exactly that constant.
        for (int t = 0; t < kTaps; ++t) row[t] = static_cast<float>(row[t] / sum);
    }
}

// kLanes frames side by side: independent sums the processor can run at once, each
// still added tap by tap in order.
template <int kLanes>
void FirResampler::frame_block(int64_t first, const float* input, int64_t input_first,
                               int16_t* out) const {
    const float* rows[kLanes];
    const float* samples[kLanes];
    // The first frame's position by division, the others by whole and fractional steps
    // of in_rate / out_rate: the same integers, without two divisions a frame.
    const int64_t position = first * in_rate_hz_;
    int64_t newest = position / out_rate_hz_;
    int64_t fraction = position % out_rate_hz_;  // of out_rate_hz_
    int64_t phase = fraction * kPhases / out_rate_hz_;
    int64_t phase_fraction = fraction * kPhases % out_rate_hz_;
    for (int k = 0; k < kLanes; ++k) {
        rows[k] = &taps_[static_cast<size_t>(phase) * kTaps];
        samples[k] = input + (newest - kTaps + 1 - input_first);
        newest += step_whole_;
        fraction += step_fraction_;
        phase += step_phases_;
        phase_fraction += step_phase_fraction_;
        if (phase_fraction >= out_rate_hz_) {
            phase_fraction -= out_rate_hz_;
            ++phase;
        }
        // A whole input sample more is a full turn of the phases less.
        if (fraction >= out_rate_hz_) {
            fraction -= out_rate_hz_;
            ++newest;
            phase -= kPhases;
        }
    }
    float sums[kLanes] = {};
    for (int t = 0; t < kTaps; ++t) {
        // Unrolled, the sums stay in registers.
#pragma GCC unroll 8
        for (int k = 0; k < kLanes; ++k) sums[k] += rows[k][t] * samples[k][t];
    }
    for (int k = 0; k < kLanes; ++k) out[k] = RoundToSample(sums[k]);
}

void FirResampler::frames(int64_t first, int count, const float* input, int64_t input_first,
                          int16_t* out) const {
    if (passthrough()) {
        for (int i = 0; i < count; ++i) out[i] = RoundToSample(input[first + i - input_first]);
        return;
    }
    constexpr int kLanes = 8;
    int done = 0;
    for (; done + kLanes <= count; done += kLanes)
        frame_block<kLanes>(first + done, input, input_first, out + done);
    for (; done < count; ++done) frame_block<1>(first + done, input, input_first, out + done);
}

}  // namespace pc
