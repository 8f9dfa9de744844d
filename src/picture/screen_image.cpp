/*
 * Draws text frames into a buffer of colour numbers and converts that buffer to packed RGB for
 * output. Cells are drawn first and the cursor over them. Since pixels hold numbers from 0 to 15,
 * a palette change leaves them valid, and each conversion packs 16 colours once and then looks
 * pixels up.
 */
#include "picture/screen_image.h"

#include <algorithm>
#include <cstring>

#include "picture/vga_glyphs.h"

namespace picture {

namespace {

void DrawCell(uint8_t character, CellColors colors, uint8_t* top_left) {
    for (int line = 0; line < kGlyphHeight; ++line) {
        const uint16_t row = GlyphRow9(character, line);
        uint8_t* pixel = top_left + line * kScreenWidthPx;
        for (int x = 0; x < kGlyphWidth; ++x)
            pixel[x] = (row & (0x100 >> x)) ? colors.foreground : colors.background;
    }
}

void DrawCursor(const pc::Frame& frame, ScreenImage& image) {
    // A position off the screen draws no cursor, and the pixel index below stays inside the
    // buffer.
    if (frame.cursor_column < 0 || frame.cursor_column >= pc::kTextColumns ||
        frame.cursor_row < 0 || frame.cursor_row >= pc::kTextRows)
        return;
    // Taken from the attribute directly, so the cursor keeps the foreground colour even while a
    // blinking character is hidden.
    const uint8_t color = frame.cell(frame.cursor_column, frame.cursor_row).attribute & 15;
    const int first_line = frame.cursor_start & 0x1F;
    const int last_line = std::min<int>(frame.cursor_end & 0x1F, kGlyphHeight - 1);
    for (int line = first_line; line <= last_line; ++line) {
        uint8_t* pixel = &image.pixels[(frame.cursor_row * kGlyphHeight + line) * kScreenWidthPx +
                                       frame.cursor_column * kGlyphWidth];
        std::fill(pixel, pixel + kGlyphWidth, color);
    }
}

void DrawCellAt(const pc::Frame& frame, int column, int row, BlinkPhases phases,
                ScreenImage& image) {
    const pc::TextCell& cell = frame.cell(column, row);
    DrawCell(cell.character, AttributeCellColors(cell.attribute, phases.characters_on),
             &image.pixels[row * kGlyphHeight * kScreenWidthPx + column * kGlyphWidth]);
}

}  // namespace

void RenderScreen(const pc::Frame& frame, BlinkPhases phases, ScreenImage& image) {
    image.palette = FramePalette8(frame);
    for (int row = 0; row < pc::kTextRows; ++row)
        for (int column = 0; column < pc::kTextColumns; ++column)
            DrawCellAt(frame, column, row, phases, image);
    if (frame.cursor_visible() && phases.cursor_on) DrawCursor(frame, image);
}

// A cell drawn again loses the cursor over it: the cursor is drawn again after them.
void RenderChangedCells(const pc::Frame& shown, const pc::Frame& frame, BlinkPhases phases,
                        ScreenImage& image) {
    // Replaced whole, since cells that are not drawn again may still change colour.
    image.palette = FramePalette8(frame);
    for (int row = 0; row < pc::kTextRows; ++row)
        for (int column = 0; column < pc::kTextColumns; ++column)
            if (frame.cell(column, row) != shown.cell(column, row))
                DrawCellAt(frame, column, row, phases, image);
    if (frame.cursor_visible() && phases.cursor_on) DrawCursor(frame, image);
}

// The pitch counts pixels, not bytes, and may exceed 720; the padding after each line is left as
// it was. The top byte of each pixel is 0.
void ToXrgb8888(const ScreenImage& image, uint32_t* out, int pitch_pixels) {
    uint32_t packed[16];
    for (int i = 0; i < 16; ++i) {
        const pc::Rgb8 c = image.palette[i];
        packed[i] = uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
    }
    for (int y = 0; y < kScreenHeightPx; ++y) {
        const uint8_t* source = &image.pixels[y * kScreenWidthPx];
        uint32_t* target = out + y * pitch_pixels;
        for (int x = 0; x < kScreenWidthPx; ++x) target[x] = packed[source[x]];
    }
}

void ToRgba8888(const ScreenImage& image, uint8_t* out) {
    uint32_t packed[16];
    for (int i = 0; i < 16; ++i) {
        const pc::Rgb8 c = image.palette[i];
        const uint8_t bytes[4] = {c.red, c.green, c.blue, 255};
        // Copying bytes instead of shifting keeps R, G, B, A in memory order on any endianness.
        // The output needs 720 * 400 * 4 bytes.
        std::memcpy(&packed[i], bytes, 4);
    }
    for (uint8_t index : image.pixels) {
        std::memcpy(out, &packed[index], 4);
        out += 4;
    }
}

}  // namespace picture
