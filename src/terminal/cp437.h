#pragma once
// Code page 437 as a terminal must show it: every byte is a picture (the VGA's character
// generator draws control codes too), sent as its Unicode character (picture/cp437_table.h)
// in UTF-8.

#include <cstdint>
#include <string_view>

namespace terminal {

// The Unicode code point that shows CP437 character `character`. 00h is blank in the VGA
// font and becomes a space; FFh is the no-break space.
char32_t Cp437CodePoint(uint8_t character);

// The same character as UTF-8 bytes (1 to 3).
std::string_view Cp437Utf8(uint8_t character);

// Characters that light no pixel, whatever their foreground: only the background shows.
constexpr bool IsBlankGlyph(uint8_t character) {
    return character == 0x00 || character == 0x20 || character == 0xFF;
}

}  // namespace terminal
