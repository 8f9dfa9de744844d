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

}  // namespace

FirResampler::FirResampler(int in_rate_hz, int out_rate_hz)
    : in_rate_hz_(in_rate_hz), out_rate_hz_(out_rate_hz), taps_(size_t{kPhases} * kTaps) {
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

}  // namespace pc
