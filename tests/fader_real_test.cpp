/*
 * Holds the fader's 40-bit real against a second implementation built on 128-bit integer
 * fractions. The model keeps numerator and denominator exact and rounds only where the real type
 * does, once after each division or multiplication. The main test walks the fader's own chain of
 * steps: rate, fractional part, interval, then the threshold for each count. Two smaller tests
 * show why double cannot stand in for the type and how it treats ties and negative values.
 */
#include "palette/fader_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using palette::FaderReal;
using u128 = unsigned __int128;

// An independent model of the 40-bit real: exact non-negative fractions, each result
// rounded to 40 significant bits by long division, ties upward.
struct Fraction {
    u128 num = 0, den = 1;
};

struct Rounded40 {
    uint64_t significand = 0;  // in [2^39, 2^40), or 0
    int exponent = 0;
    Fraction value() const {
        if (exponent >= 0) return {u128{significand} << exponent, 1};
        return {significand, u128{1} << -exponent};
    }
};

int BitLength(u128 v) {
    const auto high = static_cast<uint64_t>(v >> 64), low = static_cast<uint64_t>(v);
    if (high != 0) return 128 - __builtin_clzll(high);
    return low == 0 ? 0 : 64 - __builtin_clzll(low);
}

// significand = round(f / 2^exponent) with exponent chosen so that it has 40 bits.
Rounded40 Round40(Fraction f) {
    if (f.num == 0) return {};
    constexpr u128 kLow = u128{1} << 39, kHigh = u128{1} << 40;
    // The quotient of the bit lengths can be one power of two too high, never more. For 1/3 the
    // first guess is 1 - 2 - 39 = -40, and 2^40 / 3 is below 2^39, so the loop moves to -41 and
    // gets 733007751850 remainder 2, which rounds up to ...851.
    int exponent = BitLength(f.num) - BitLength(f.den) - 39;  // off by at most one
    for (;;) {
        const Fraction scaled = exponent >= 0 ? Fraction{f.num, f.den << exponent}
                                              : Fraction{f.num << -exponent, f.den};
        u128 quotient = scaled.num / scaled.den;
        const u128 remainder = scaled.num % scaled.den;
        if (quotient >= kHigh) {
            ++exponent;
        } else if (quotient < kLow) {
            --exponent;
        } else {
            if (2 * remainder >= scaled.den) ++quotient;
            // Rounding up forty one-bits gives 2^40, which needs 41 bits, so it is stored as 2^39
            // with the exponent one higher.
            if (quotient == kHigh) return {static_cast<uint64_t>(kLow), exponent + 1};
            return {static_cast<uint64_t>(quotient), exponent};
        }
    }
}

// The divisor must not be zero, since its numerator becomes part of the denominator; the caller
// skips zero fractions for this reason.
Rounded40 Divide(Fraction a, Fraction b) {
    return Round40({a.num * b.den, a.den * b.num});
}
Rounded40 Multiply(Fraction a, Fraction b) {
    return Round40({a.num * b.num, a.den * b.den});
}
Fraction FractionalPart(Fraction a) {
    return {a.num % a.den, a.den};
}
int64_t Floor(Fraction a) {
    return static_cast<int64_t>(a.num / a.den);
}

void ExpectSame(const FaderReal& real, const Rounded40& reference, const char* what, int distance,
                int steps) {
    // A failed ASSERT leaves only this helper, and the loops of the caller go on.
    ASSERT_EQ(real.significand(), reference.significand)
        << what << " of distance " << distance << " in " << steps << " steps";
    ASSERT_EQ(real.exponent(), reference.exponent)
        << what << " of distance " << distance << " in " << steps << " steps";
}

// Every plan the fader can make, and every threshold it can then compute.
TEST(FaderReal, AgreesWithExactFractionsOverEveryPlanAndThreshold) {
    for (int steps = 1; steps <= 1000; ++steps) {
        for (int distance = 0; distance <= 63; ++distance) {
            const FaderReal rate = FaderReal::FromInt(distance) / FaderReal::FromInt(steps);
            const Rounded40 reference_rate = Divide({u128(distance), 1}, {u128(steps), 1});
            ExpectSame(rate, reference_rate, "rate", distance, steps);

            const FaderReal fraction = rate.FracPart();
            const Fraction reference_fraction = FractionalPart(reference_rate.value());
            ASSERT_EQ(rate.IntPart().Trunc(), Floor(reference_rate.value()));
            // Taking off the whole part clears leading bits but loses nothing, so Round40 only
            // shifts the rest back up to 40 bits.
            ExpectSame(fraction, Round40(reference_fraction), "fraction", distance, steps);
            // The distance divides evenly, as 8 in 4 steps does, and there is no interval to
            // compute: it would be 1 / 0.
            if (fraction.IsZero()) continue;

            const FaderReal interval = FaderReal::FromInt(1) / fraction;
            const Rounded40 reference_interval = Divide({1, 1}, reference_fraction);
            ExpectSame(interval, reference_interval, "interval", distance, steps);
            for (int count = 0; count < 256; ++count) {
                const int32_t threshold = (FaderReal::FromInt(count) * interval).Trunc();
                const int64_t reference_threshold =
                    Floor(Multiply({u128(count), 1}, reference_interval.value()).value());
                ASSERT_EQ(threshold, reference_threshold)
                    << "count " << count << " of distance " << distance << " in " << steps;
            }
        }
    }
}

TEST(FaderReal, DoubleGivesOtherThresholdsForFourInThreeSteps) {
    auto real_thresholds = [] {
        const FaderReal rate = FaderReal::FromInt(4) / FaderReal::FromInt(3);
        const FaderReal interval = FaderReal::FromInt(1) / rate.FracPart();
        std::vector<int> thresholds;
        for (int count = 0; count < 4; ++count)
            thresholds.push_back((FaderReal::FromInt(count) * interval).Trunc());
        return thresholds;
    };
    auto double_thresholds = [] {
        const double rate = 4.0 / 3.0;
        const double interval = 1.0 / (rate - std::trunc(rate));
        std::vector<int> thresholds;
        for (int count = 0; count < 4; ++count)
            thresholds.push_back(static_cast<int>(std::trunc(count * interval)));
        return thresholds;
    };
    // In 40 bits 4/3 rounds up, so its fraction is just over 1/3, the interval just under 3, and
    // truncating gives 2, 5 and 8. In double 4/3 rounds down, the interval comes out just over 3,
    // and the thresholds are 3, 6 and 9.
    EXPECT_EQ(real_thresholds(), (std::vector<int>{0, 2, 5, 8}));
    EXPECT_EQ(double_thresholds(), (std::vector<int>{0, 3, 6, 9}));
}

TEST(FaderReal, RoundsTiesAwayFromZeroAndSplitsWithTheValuesSign) {
    // 2^40 + 1 is the telling case: rounding ties to even would give 2^40, not 2^40 + 2. 2^40 - 1
    // has exactly 40 bits and stays as it is.
    const int64_t two40 = int64_t{1} << 40;
    struct Case {
        int64_t in, want;
    };
    // 41-bit integers lose their last bit; a halfway value goes to the larger magnitude.
    for (const Case& c : {Case{two40 + 1, two40 + 2}, Case{two40 + 3, two40 + 4},
                          Case{-(two40 + 1), -(two40 + 2)}, Case{two40 - 1, two40 - 1}})
        EXPECT_EQ(FaderReal::FromInt(c.in).ToDouble(), static_cast<double>(c.want)) << c.in;

    // -2.75 splits into -2 and -0.75, both with the sign of the value; rounding down would give -3
    // and 0.25.
    const FaderReal minus_11_quarters = FaderReal::FromInt(-11) / FaderReal::FromInt(4);
    EXPECT_EQ(minus_11_quarters.IntPart().ToDouble(), -2.0);
    EXPECT_EQ(minus_11_quarters.FracPart().ToDouble(), -0.75);
    EXPECT_EQ(minus_11_quarters.Trunc(), -2);
    EXPECT_TRUE(FaderReal::FromInt(7).FracPart().IsZero());
    EXPECT_EQ((FaderReal::FromInt(-3) * FaderReal::FromInt(5)).Trunc(), -15);
}

}  // namespace
