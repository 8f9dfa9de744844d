#pragma once
// Short-string and number formatting of the run-time support module.

#include <cstdint>
#include <string>

namespace runtime {

std::string UpperStr(std::string s);
std::string IntStr(int32_t value);
// 215 for -2^31, whose negation overflows.
std::string HexStr(int32_t value, uint8_t width);
std::string DropLast(std::string s, uint8_t n);
// 205 when a product leaves the range of the run time's 6-byte real.
double RealPower(int32_t base, int32_t n);

}  // namespace runtime
