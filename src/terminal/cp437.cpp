/*
 * Looks up CP437 bytes in two tables, one of code points and one of their UTF-8 forms. The second
 * is computed from the first at compile time, so a lookup does no encoding.
 */
#include "terminal/cp437.h"

#include <array>

#include "picture/cp437_table.h"

namespace terminal {

namespace {

struct Utf8Glyph {
    std::array<char, 4> bytes{};
    uint8_t length = 0;
};

// Stops at three bytes, so code points must lie below 0x10000; U+2500 becomes E2 94 80.
constexpr Utf8Glyph EncodeUtf8(char32_t code_point) {
    Utf8Glyph glyph;
    if (code_point < 0x80) {
        glyph.bytes[0] = static_cast<char>(code_point);
        glyph.length = 1;
    } else if (code_point < 0x800) {
        glyph.bytes[0] = static_cast<char>(0xC0 | (code_point >> 6));
        glyph.bytes[1] = static_cast<char>(0x80 | (code_point & 0x3F));
        glyph.length = 2;
    } else {
        glyph.bytes[0] = static_cast<char>(0xE0 | (code_point >> 12));
        glyph.bytes[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        glyph.bytes[2] = static_cast<char>(0x80 | (code_point & 0x3F));
        glyph.length = 3;
    }
    return glyph;
}

constexpr std::array<Utf8Glyph, 256> MakeUtf8Table() {
    std::array<Utf8Glyph, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = EncodeUtf8(picture::kCp437ToUnicode[i]);
    return table;
}

constexpr std::array<Utf8Glyph, 256> kUtf8 = MakeUtf8Table();

}  // namespace

char32_t Cp437CodePoint(uint8_t character) {
    return picture::kCp437ToUnicode[character];
}

std::string_view Cp437Utf8(uint8_t character) {
    const Utf8Glyph& glyph = kUtf8[character];
    // The view points into a static table, so callers may keep it; the bytes must be read by
    // length, not up to a terminator.
    return {glyph.bytes.data(), glyph.length};
}

}  // namespace terminal
