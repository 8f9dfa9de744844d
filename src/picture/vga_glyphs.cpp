/*
 * Serves glyph scan lines from the 8-pixel font and from a 9-pixel table worked out at compile
 * time, so drawing a cell costs plain lookups.
 */
#include "picture/vga_glyphs.h"

#include <array>

#include "vga_font.h"

namespace picture {

namespace {

using GlyphTable = std::array<std::array<uint16_t, kGlyphHeight>, 256>;

constexpr bool RepeatsEighthColumn(int character) {
    return character >= 0xC0 && character <= 0xDF;
}

constexpr GlyphTable MakeGlyphTable() {
    GlyphTable table{};
    for (int character = 0; character < 256; ++character) {
        for (int line = 0; line < kGlyphHeight; ++line) {
            const uint8_t row8 = generated::kVgaFont8x16[character][line];
            // The shift moves the leftmost pixel to bit 8 and leaves bit 0, the ninth column,
            // blank. For a line-drawing character FFh becomes 1FEh, then 1FFh.
            uint16_t row9 = static_cast<uint16_t>(row8 << 1);
            if (RepeatsEighthColumn(character)) row9 |= row8 & 1;
            table[character][line] = row9;
        }
    }
    return table;
}

constexpr GlyphTable kGlyphs9x16 = MakeGlyphTable();

}  // namespace

uint8_t GlyphRow8(uint8_t character, int scan_line) {
    return generated::kVgaFont8x16[character][scan_line];
}

uint16_t GlyphRow9(uint8_t character, int scan_line) {
    return kGlyphs9x16[character][scan_line];
}

}  // namespace picture
