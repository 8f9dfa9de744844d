/*
 * Reads and writes character cells straight in video memory, at 1-based columns and rows.
 * InitTextScreen picks the segment from the BIOS video mode; later reads and writes use that
 * stored value, so a mode change needs another call. Both turn a position into a byte offset
 * through the same checked arithmetic.
 */
#include "textscreen/text_screen.h"

#include "pc/program_image.h"
#include "pc/vga.h"

namespace textscreen {

namespace {

constexpr uint16_t kCellsPerRow = 80;
constexpr uint16_t kBytesPerCell = 2;
constexpr uint8_t kMonochromeTextMode = 7;
constexpr uint8_t kSpace = ' ';

uint16_t CheckedUnsignedMultiply(uint16_t a, uint16_t b) {
    uint16_t product;
    if (__builtin_mul_overflow(a, b, &product)) pc::RunError(215, pc::image::kCellOffsetOverflow);
    return product;
}

// Operands count as signed, so FFFFh is -1: column 0 on row 2 gives 80 - 1 = 79, the last cell of
// row 1, without an error.
uint16_t CheckedSignedAdd(uint16_t a, uint16_t b) {
    int16_t sum;
    if (__builtin_add_overflow(static_cast<int16_t>(a), static_cast<int16_t>(b), &sum))
        pc::RunError(215, pc::image::kCellOffsetOverflow);
    return static_cast<uint16_t>(sum);
}

}  // namespace

// The arithmetic is 16-bit with overflow checks as compiled for the PC: a row of 0
// wraps row - 1 to FFFFh and fails the multiply, column 0 on row 1 fails the doubling.
uint16_t TextScreen::CellOffset(uint8_t column, uint8_t row) {
    const auto column0 = static_cast<uint16_t>(column - 1);
    const auto row0 = static_cast<uint16_t>(row - 1);
    // Column 80, row 25: 24 * 80 + 79 = 1999, doubled to byte 3998.
    const uint16_t cell = CheckedSignedAdd(CheckedUnsignedMultiply(row0, kCellsPerRow), column0);
    return CheckedUnsignedMultiply(cell, kBytesPerCell);
}

uint16_t TextScreen::QueryVideoSegment() const {
    const uint8_t mode =
        machine_.read_byte(pc::kBiosVideoModeByte.segment, pc::kBiosVideoModeByte.offset);
    return mode == kMonochromeTextMode ? pc::kMonoTextSegment : pc::kColorTextSegment;
}

void TextScreen::InitTextScreen() {
    video_segment_ = pc::FarPtr{QueryVideoSegment(), 0};
}

uint8_t TextScreen::GetCell(uint8_t column, uint8_t row) const {
    const pc::TextWindow& window = machine_.console().window();
    const bool inside = column >= window.left + 1 && column <= window.right + 1 &&
                        row >= window.top + 1 && row <= window.bottom + 1;
    // Returned before any offset is computed, so a read outside the window cannot raise the
    // overflow error.
    if (!inside) return kSpace;
    return machine_.vga().read_byte(video_segment_.segment, CellOffset(column, row));
}

void TextScreen::PutCell(uint8_t column, uint8_t row, uint8_t character) {
    // The attribute is the high byte and the character the low one, as text memory stores them.
    const auto word = static_cast<uint16_t>(machine_.console().text_attr() * 256 + character);
    machine_.vga().write_word(video_segment_.segment, CellOffset(column, row), word);
}

}  // namespace textscreen
