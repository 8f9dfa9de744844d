#pragma once
// The VGA character generator in 9-dot mode: 8x16 glyphs of the IBM VGA font, widened to
// 9 columns. The ninth column repeats the eighth only for the line-drawing range C0h-DFh,
// so horizontal lines join across cells; every other character gets a blank ninth column.

#include <cstdint>

namespace picture {

inline constexpr int kGlyphWidth = 9;
inline constexpr int kGlyphHeight = 16;

// Scan line 0-15 of `character`: bit 8 is the leftmost of the 9 pixels.
uint16_t GlyphRow9(uint8_t character, int scan_line);

// Scan line 0-15 of `character` as the font holds it, 8 pixels, bit 7 leftmost.
uint8_t GlyphRow8(uint8_t character, int scan_line);

}  // namespace picture
