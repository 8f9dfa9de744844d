#pragma once
// The fader's number format: a 40-bit significand (leading 1 and 39 fraction bits) with
// a binary exponent; every quotient and product is rounded once to nearest, ties away
// from zero. The colours of every fade depend on exactly this rounding.

#include <cstdint>

namespace palette {

class FaderReal {
  public:
    static constexpr int kSignificandBits = 40;

    FaderReal() = default;  // zero
    // Exact for |value| < 2^40; larger values are rounded like a product.
    static FaderReal FromInt(int64_t value);

    // Every fader step multiplies and truncates six times, so these three are inline.
    friend FaderReal operator*(FaderReal a, FaderReal b);
    friend FaderReal operator/(FaderReal a, FaderReal b);  // b must not be zero

    FaderReal IntPart() const;   // exact, sign of the value
    FaderReal FracPart() const;  // exact: value - IntPart()
    // Toward zero. The fader's values stay far below 2^31 (thresholds up to 255 * 65535).
    int32_t Trunc() const;
    bool IsZero() const { return significand_ == 0; }
    double ToDouble() const;  // for tests and diagnostics only

    // Value = (negative ? -1 : 1) * significand * 2^exponent, significand in
    // [2^39, 2^40) or 0.
    uint64_t significand() const { return significand_; }
    int exponent() const { return exponent_; }
    bool negative() const { return negative_; }
    bool operator==(const FaderReal&) const = default;

  private:
    // Rounds magnitude * 2^exponent once to 40 significant bits, ties away from zero.
    static FaderReal Rounded(bool negative, unsigned __int128 magnitude, int exponent);

    uint64_t significand_ = 0;
    int exponent_ = 0;
    bool negative_ = false;
};

// Branch-free for small integers: zero falls out as a zero significand.
inline FaderReal FaderReal::FromInt(int64_t value) {
    const uint64_t magnitude =
        value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    if (magnitude >> kSignificandBits) return Rounded(value < 0, magnitude, 0);
    const int shift = __builtin_clzll(magnitude | 1) - (64 - kSignificandBits);
    FaderReal result;
    result.significand_ = magnitude << shift;
    result.exponent_ = magnitude != 0 ? -shift : 0;
    result.negative_ = magnitude != 0 && value < 0;
    return result;
}

inline FaderReal operator*(FaderReal a, FaderReal b) {
    // Two 40-bit significands give 79 or 80 bits: keep 41 of them, then halve, rounding
    // up. A zero factor gives a zero significand on the same path.
    const unsigned __int128 product =
        static_cast<unsigned __int128>(a.significand_) * b.significand_;
    const auto top_42_bits = static_cast<uint64_t>(product >> 38);
    const int wide = static_cast<int>(top_42_bits >> 41);
    uint64_t significand = ((top_42_bits >> wide) + 1) >> 1;
    int exponent = a.exponent_ + b.exponent_ + 39 + wide;
    if (significand >> FaderReal::kSignificandBits) {  // rounded up to 2^40
        significand >>= 1;
        ++exponent;
    }
    FaderReal result;
    result.significand_ = significand;
    result.exponent_ = significand != 0 ? exponent : 0;
    result.negative_ = significand != 0 && a.negative_ != b.negative_;
    return result;
}

inline int32_t FaderReal::Trunc() const {
    if (exponent_ <= -kSignificandBits) return 0;
    // Beyond 2^31 (never met by the fader) the result keeps the integer's low 32 bits.
    const uint64_t magnitude =
        exponent_ >= 0 ? static_cast<uint64_t>(static_cast<unsigned __int128>(significand_)
                                               << (exponent_ < 64 ? exponent_ : 64))
                       : significand_ >> -exponent_;
    return static_cast<int32_t>(negative_ ? ~magnitude + 1 : magnitude);
}

}  // namespace palette
