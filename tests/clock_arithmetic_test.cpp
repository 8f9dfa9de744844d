/*
 * Checks that the gap between two clock readings is the plain distance between their seconds of
 * day, with no wrap at midnight.
 */
#include "runtime/clock_arithmetic.h"

#include <gtest/gtest.h>

namespace {

using runtime::SecondsBetween;
using runtime::SecondsOfDay;

TEST(ClockArithmetic, SecondsBetweenReadingsIgnoresTheirOrderAndMidnight) {
    struct Case {
        uint16_t h1, m1, s1, h2, m2, s2;
        int32_t seconds;
    };
    // From 23:59:59 to 0:00:01 is 86399 - 1 = 86398, not 2. The last row is 65535 * 3661, far
    // beyond 16 bits.
    const Case cases[] = {
        {12, 0, 0, 12, 0, 0, 0},      {12, 0, 0, 12, 0, 3, 3},
        {12, 0, 3, 12, 0, 0, 3},      {10, 59, 58, 11, 0, 1, 3},
        {23, 59, 59, 0, 0, 1, 86398}, {0, 0, 0, 65535, 65535, 65535, 239'923'635},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecondsBetween(c.h1, c.m1, c.s1, c.h2, c.m2, c.s2), c.seconds)
            << c.h1 << ":" << c.m1 << ":" << c.s1 << " " << c.h2 << ":" << c.m2 << ":" << c.s2;
    EXPECT_EQ(SecondsOfDay(23, 59, 59), 86399);
    EXPECT_EQ(SecondsOfDay(0, 0, 0), 0);
}

}  // namespace
