#include "palette/fader_real.h"

#include <cmath>

namespace palette {

namespace {

int BitLength(unsigned __int128 value) {
    const auto high = static_cast<uint64_t>(value >> 64);
    if (high != 0) return 128 - __builtin_clzll(high);
    const auto low = static_cast<uint64_t>(value);
    return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

}  // namespace

FaderReal FaderReal::Rounded(bool negative, unsigned __int128 magnitude, int exponent) {
    FaderReal result;
    if (magnitude == 0) return result;
    const int length = BitLength(magnitude);
    if (length > kSignificandBits) {
        // Adding half a unit of the last kept place and cutting rounds the magnitude to
        // nearest with ties upward, which is away from zero for either sign.
        const int shift = length - kSignificandBits;
        magnitude = (magnitude + (static_cast<unsigned __int128>(1) << (shift - 1))) >> shift;
        exponent += shift;
        if (magnitude >> kSignificandBits) {  // rounded up to 2^40: exact, one bit more
            magnitude >>= 1;
            ++exponent;
        }
    } else {
        const int shift = kSignificandBits - length;
        magnitude <<= shift;
        exponent -= shift;
    }
    result.significand_ = static_cast<uint64_t>(magnitude);
    result.exponent_ = exponent;
    result.negative_ = negative;
    return result;
}

FaderReal operator/(FaderReal a, FaderReal b) {
    if (a.IsZero()) return {};
    // 64 extra bits leave a quotient of 64 or 65 bits; the dropped remainder cannot
    // change a round-half-up of that many bits down to 40.
    constexpr int kExtraBits = 64;
    const unsigned __int128 quotient =
        (static_cast<unsigned __int128>(a.significand_) << kExtraBits) / b.significand_;
    return FaderReal::Rounded(a.negative_ != b.negative_, quotient,
                              a.exponent_ - b.exponent_ - kExtraBits);
}

FaderReal FaderReal::IntPart() const {
    if (exponent_ >= 0) return *this;
    if (exponent_ <= -kSignificandBits) return {};
    FaderReal result = *this;
    result.significand_ &= ~((uint64_t{1} << -exponent_) - 1);
    return result;
}

FaderReal FaderReal::FracPart() const {
    if (exponent_ >= 0) return {};
    if (exponent_ <= -kSignificandBits) return *this;
    const uint64_t fraction = significand_ & ((uint64_t{1} << -exponent_) - 1);
    return Rounded(negative_, fraction, exponent_);  // fewer than 40 bits: exact
}

double FaderReal::ToDouble() const {
    const double magnitude = std::ldexp(static_cast<double>(significand_), exponent_);
    return negative_ ? -magnitude : magnitude;
}

}  // namespace palette
