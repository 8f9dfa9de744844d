/*
 * Compares a path's tail with an ending that must already be lower case; only A to Z are folded,
 * whatever the locale.
 */
#include "record/output_format.h"

#include <algorithm>

namespace record {

bool EndsWithIgnoringCase(std::string_view text, std::string_view lower_ending) {
    if (text.size() < lower_ending.size()) return false;
    return std::equal(
        lower_ending.begin(), lower_ending.end(), text.end() - lower_ending.size(),
        [](char want, char c) { return want == (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
}

}  // namespace record
