#pragma once
// The run time's text console: window, attribute, cursor, clear, write with wrap and
// scroll, the millisecond wait and the time of day. It writes into the same text memory
// that direct cell access uses.

#include <cstdint>
#include <string_view>

#include "pc/clock.h"

namespace pc {

class Machine;

struct TextWindow {
    // 0-based corners, as the console keeps them.
    uint8_t left = 0, top = 0, right = 79, bottom = 24;
};

class Console {
  public:
    explicit Console(Machine& machine) : machine_(machine) {}

    // Takes the attribute under the cursor and hooks Ctrl-Break, as the run time's
    // start-up does.
    void Start();
    // What a break key does outside the show: "^C" on the screen, then exit code 255.
    [[noreturn]] void BreakExit();
    static constexpr uint16_t kBreakExitCode = 255;

    // CRT's Window, named for what it does beside the getter: 1-based corners; ignored
    // unless 1 <= x1 <= x2 <= 80 and 1 <= y1 <= y2 <= 25.
    void SetWindow(int x1, int y1, int x2, int y2);
    const TextWindow& window() const { return window_; }

    void TextColor(uint8_t color);
    void TextBackground(uint8_t color);
    uint8_t text_attr() const { return text_attr_; }

    void ClrScr();
    // Window-relative, 1-based; ignored when outside the window.
    void GotoXY(int column, int row);
    int WhereX() const { return cursor_column_ - window_.left + 1; }
    int WhereY() const { return cursor_row_ - window_.top + 1; }

    void WriteChar(uint8_t character);
    void Write(std::string_view text);
    void WriteLn(std::string_view text = {});

    // The show's own millisecond wait.
    void Delay(uint16_t delay_ms);
    // DOS time of day (int 21h, AH = 2Ch).
    TimeOfDay GetTime();

  private:
    void store_cell(int column0, int row0, uint8_t character, uint8_t attr);
    void line_feed();
    void scroll_up();
    void sync_hardware_cursor();

    Machine& machine_;
    TextWindow window_;
    uint8_t text_attr_ = 0x07;
    int cursor_column_ = 0;  // absolute, 0-based
    int cursor_row_ = 0;
};

}  // namespace pc
