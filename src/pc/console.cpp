/*
 * Draws text straight into the cells of the displayed VGA page, keeping its own cursor, attribute
 * and window. Write and WriteLn feed WriteChar, which handles the control codes, wraps at the
 * window's right edge and scrolls at its bottom. The cursor is held as an absolute 0-based
 * position, while SetWindow and GotoXY take 1-based numbers; sync_hardware_cursor copies it to the
 * VGA. Start has to come first if output is to continue at the cursor and in the colours already
 * on the screen.
 */
#include "pc/console.h"

#include "pc/machine.h"
#include "pc/vga.h"

namespace pc {

namespace {
constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
}  // namespace

void Console::Start() {
    cursor_column_ = machine_.vga().cursor_column();
    cursor_row_ = machine_.vga().cursor_row();
    const TextCell under_cursor = machine_.vga().displayed_cell(cursor_column_, cursor_row_);
    // Bit 7 is dropped so that inherited text does not blink: 0x87 becomes 0x07.
    text_attr_ = under_cursor.attribute & 0x7F;
    // The console's own Ctrl-Break handler: echo ^C and end the program, code 255.
    const FarPtr handler =
        machine_.vectors().register_handler("console.ctrl_break", [this] { BreakExit(); });
    machine_.vectors().set(kIntCtrlBreak, handler);
}

void Console::BreakExit() {
    WriteLn("^C");
    Halt(kBreakExitCode);
}

void Console::SetWindow(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > kTextColumns || y2 > kTextRows) return;
    window_ = TextWindow{static_cast<uint8_t>(x1 - 1), static_cast<uint8_t>(y1 - 1),
                         static_cast<uint8_t>(x2 - 1), static_cast<uint8_t>(y2 - 1)};
    // GotoXY counts from the window's corner, so window_ must be stored first; without this move
    // the cursor could stay outside the new window.
    GotoXY(1, 1);
}

void Console::TextColor(uint8_t color) {
    // The background in bits 4-6 stays. A colour above 15 also sets the blink bit, so 20 on
    // background 1 gives 0x94.
    text_attr_ =
        static_cast<uint8_t>((text_attr_ & 0x70) | (color & 0x0F) | (color > 15 ? 0x80 : 0));
}

void Console::TextBackground(uint8_t color) {
    text_attr_ = static_cast<uint8_t>((text_attr_ & 0x8F) | ((color & 0x07) << 4));
}

void Console::store_cell(int column0, int row0, uint8_t character, uint8_t attr) {
    // A cell takes two bytes, character low and attribute high: row 1, column 2 lies at (80 + 2) *
    // 2 = 164.
    const uint16_t offset = static_cast<uint16_t>((row0 * kTextColumns + column0) * 2);
    machine_.vga().write_word(machine_.vga().display_segment(), offset,
                              static_cast<uint16_t>(attr << 8 | character));
}

void Console::ClrScr() {
    for (int row = window_.top; row <= window_.bottom; ++row)
        for (int column = window_.left; column <= window_.right; ++column)
            store_cell(column, row, ' ', text_attr_);
    cursor_column_ = window_.left;
    cursor_row_ = window_.top;
    sync_hardware_cursor();
}

void Console::GotoXY(int column, int row) {
    const int absolute_column = column - 1 + window_.left;
    const int absolute_row = row - 1 + window_.top;
    if (column < 1 || row < 1 || absolute_column > window_.right || absolute_row > window_.bottom)
        return;
    cursor_column_ = absolute_column;
    cursor_row_ = absolute_row;
    sync_hardware_cursor();
}

void Console::scroll_up() {
    Vga& vga = machine_.vga();
    // Top to bottom, since row + 1 must be read before it is overwritten in its turn.
    for (int row = window_.top; row < window_.bottom; ++row)
        for (int column = window_.left; column <= window_.right; ++column) {
            const TextCell below = vga.displayed_cell(column, row + 1);
            store_cell(column, row, below.character, below.attribute);
        }
    for (int column = window_.left; column <= window_.right; ++column)
        store_cell(column, window_.bottom, ' ', text_attr_);
}

void Console::line_feed() {
    if (cursor_row_ < window_.bottom) {
        ++cursor_row_;
    } else {
        scroll_up();
    }
}

void Console::WriteChar(uint8_t character) {
    switch (character) {
        case kBell:
            break;
        case kBackspace:
            if (cursor_column_ > window_.left) --cursor_column_;
            break;
        case kLineFeed:
            line_feed();
            break;
        case kCarriageReturn:
            cursor_column_ = window_.left;
            break;
        default:
            store_cell(cursor_column_, cursor_row_, character, text_attr_);
            // The wrap comes as soon as the last column is filled, so a character in the window's
            // bottom right cell scrolls at once.
            if (++cursor_column_ > window_.right) {
                cursor_column_ = window_.left;
                line_feed();
            }
            break;
    }
    sync_hardware_cursor();
}

void Console::Write(std::string_view text) {
    for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void Console::WriteLn(std::string_view text) {
    Write(text);
    WriteChar(kCarriageReturn);
    WriteChar(kLineFeed);
}

void Console::Delay(uint16_t delay_ms) {
    machine_.wait_ms(delay_ms);
}

TimeOfDay Console::GetTime() {
    Registers regs;
    regs.set_ah(kDosGetTime);
    regs = machine_.Int(kIntDos, regs);
    return TimeOfDay{regs.ch(), regs.cl(), regs.dh(), regs.dl()};
}

void Console::sync_hardware_cursor() {
    machine_.vga().set_cursor_position(cursor_column_, cursor_row_);
}

}  // namespace pc
