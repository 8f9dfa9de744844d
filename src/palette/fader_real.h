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

}  // namespace palette
