/*
 * Checks the number and text helpers of the runtime namespace against exact results, at the edges
 * of their ranges as well as inside. Where a call must fail, ExpectRunError runs it and compares
 * both the error code and the address in the thrown unwind with a constant from pc::image.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "pc/program_image.h"
#include "pc/unwind.h"
#include "runtime/formatting.h"

namespace {

using namespace runtime;

// An action that returns normally counts as a failure too. An exception of any other type is not
// caught here and passes on to the test framework.
template <typename Action>
void ExpectRunError(Action action, uint16_t code, pc::FarPtr site) {
    try {
        action();
        ADD_FAILURE() << "no run-time error " << code;
    } catch (const pc::RunTimeErrorUnwind& error) {
        EXPECT_EQ(error.code, code);
        EXPECT_EQ(error.address, site);
    }
}

TEST(Formatting, HexStrPadsAndSignsAsTheTableSays) {
    struct Case {
        int32_t value;
        uint8_t width;
        std::string text;
    };
    // The width is a minimum number of digits, with the sign on top: -1 at width 4 takes five
    // characters, and 4096 at width 2 keeps its four digits.
    const Case cases[] = {
        {0, 0, "0"},
        {0, 4, "0000"},
        {255, 0, "FF"},
        {255, 4, "00FF"},
        {4096, 2, "1000"},
        {16, 0, "10"},
        {-1, 4, "-0001"},
        {-255, 0, "-FF"},
        {INT_MAX, 0, "7FFFFFFF"},
        {65535, 4, "FFFF"},
        {0x10000000, 0, "10000000"},
        {0x0ABCDEF0, 9, "00ABCDEF0"},
        {INT_MIN + 1, 0, "-7FFFFFFF"},
        {1, 255, std::string(254, '0') + "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(HexStr(c.value, c.width), c.text) << c.value;
    // The magnitude of INT_MIN, 2^31, does not fit in an int32_t; INT_MIN + 1 is the lowest value
    // with a text.
    ExpectRunError([] { HexStr(INT_MIN, 0); }, 215, pc::image::kHexStrOverflow);
}

TEST(Formatting, TextFunctions) {
    EXPECT_EQ(IntStr(0), "0");
    EXPECT_EQ(IntStr(-42), "-42");
    EXPECT_EQ(IntStr(INT_MIN), "-2147483648");
    EXPECT_EQ(DropLast("abcde", 2), "abc");
    EXPECT_EQ(DropLast("abcde", 5), "");
    EXPECT_EQ(DropLast("abcde", 9), "");
    EXPECT_EQ(DropLast("abcde", 0), "abcde");
    EXPECT_EQ(DropLast("", 0), "");
    EXPECT_EQ(UpperStr("velvet circuits 1996!"), "VELVET CIRCUITS 1996!");
    const std::string high = "09:;@[`{\x80\xE1\xFF";  // neighbours of the letters, and code 80h up
    EXPECT_EQ(UpperStr(high), high);
    EXPECT_EQ(UpperStr("az"), "AZ");
    EXPECT_EQ(UpperStr(""), "");
}

TEST(Formatting, RealPowerStopsPastTheRealRange) {
    EXPECT_EQ(RealPower(16, 0), 1.0);
    EXPECT_EQ(RealPower(16, -3), 1.0);
    EXPECT_EQ(RealPower(16, 3), 4096.0);
    EXPECT_EQ(RealPower(-2, 3), -8.0);
    // 16^31 is 2^124 and fits, while 16^32 is 2^128 and does not. The limit applies to the
    // magnitude, so (-16)^33 fails as well.
    EXPECT_EQ(RealPower(16, 31), 0x1p124);
    EXPECT_EQ(RealPower(2, 126), 0x1p126);  // 2^127 is just above the largest real
    ExpectRunError([] { RealPower(2, 127); }, 205, pc::image::kRealPowerOverflow);
    ExpectRunError([] { RealPower(16, 32); }, 205, pc::image::kRealPowerOverflow);
    ExpectRunError([] { RealPower(-16, 33); }, 205, pc::image::kRealPowerOverflow);
}

}  // namespace
