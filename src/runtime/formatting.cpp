#include "runtime/formatting.h"

#include <cmath>

#include "pc/program_image.h"
#include "pc/unwind.h"

namespace runtime {

namespace {

// The largest value of the run time's 6-byte real: (2 - 2^-39) * 2^126.
const double kRealMax = std::ldexp(2.0 - std::ldexp(1.0, -39), 126);
constexpr int kHexPositions = 8;

}  // namespace

std::string UpperStr(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    return s;
}

std::string IntStr(int32_t value) {
    return std::to_string(value);
}

std::string HexStr(int32_t value, uint8_t width) {
    const bool negative = value < 0;
    if (negative && __builtin_sub_overflow(0, value, &value))
        pc::RunError(215, pc::image::kHexStrOverflow);
    // Digits from the 16^7 place down, stopping once the rest is zero; the places left
    // are zeros, and leading zeros are cut afterwards.
    int position = kHexPositions + 1;
    std::string s;
    do {
        --position;
        const auto place = static_cast<int32_t>(std::lround(RealPower(16, position - 1)));
        const int32_t digit = value / place;
        value -= digit * place;
        s += digit < 10 ? IntStr(digit) : std::string(1, static_cast<char>('A' + digit - 10));
    } while (value != 0);
    for (; position > 1; --position) s += '0';
    while (s.size() > 1 && s.front() == '0') s.erase(0, 1);
    while (s.size() < width) s.insert(0, 1, '0');
    if (negative) s.insert(0, 1, '-');
    return s;
}

std::string DropLast(std::string s, uint8_t n) {
    s.resize(n >= s.size() ? 0 : s.size() - n);
    return s;
}

double RealPower(int32_t base, int32_t n) {
    double result = 1.0;
    for (int32_t i = 1; i <= n; ++i) {
        result *= base;
        if (std::fabs(result) > kRealMax) pc::RunError(205, pc::image::kRealPowerOverflow);
    }
    return result;
}

}  // namespace runtime
