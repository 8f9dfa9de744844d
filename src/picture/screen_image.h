#pragma once
// A frame drawn as the VGA draws it in 80x25 text mode: 720x400 pixels of 9x16 cells,
// each pixel an attribute colour (0-15), plus the 16 colours in 8-bit RGB. Window,
// PNG frames and video all start from this picture.

#include <cstdint>
#include <vector>

#include "pc/frame.h"
#include "picture/color_path.h"
#include "picture/vga_timing.h"

namespace picture {

inline constexpr int kScreenWidthPx = 720;
inline constexpr int kScreenHeightPx = 400;

struct ScreenImage {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kScreenWidthPx * kScreenHeightPx);
    Palette8 palette{};

    uint8_t at(int x, int y) const { return pixels[y * kScreenWidthPx + x]; }
    pc::Rgb8 rgb_at(int x, int y) const { return palette[at(x, y)]; }
    bool operator==(const ScreenImage&) const = default;
};

// Draws `frame` with the blink phases of the VGA frame being shown: characters with
// attribute bit 7 vanish in the off phase, and the cursor covers its scan lines in the
// foreground colour of its cell while it is on.
void RenderScreen(const pc::Frame& frame, BlinkPhases phases, ScreenImage& image);
// The same for an image drawn from `shown` with these phases and the same cursor: only
// the cells that differ are drawn again.
void RenderChangedCells(const pc::Frame& shown, const pc::Frame& frame, BlinkPhases phases,
                        ScreenImage& image);

// Packed pixels for a display or an encoder.
void ToXrgb8888(const ScreenImage& image, uint32_t* out, int pitch_pixels);
// R, G, B, A bytes, row by row, as a canvas's ImageData holds them.
void ToRgba8888(const ScreenImage& image, uint8_t* out);

}  // namespace picture
