#pragma once
// Direct reads and writes of text cells in video memory: no cursor move, no scroll, no
// clipping on write; reads outside the console's window give a space.

#include <cstdint>

#include "pc/machine.h"
#include "pc/text_mode.h"

namespace textscreen {

class TextScreen {
  public:
    explicit TextScreen(pc::Machine& machine) : machine_(machine) {}

    // 215 on arithmetic overflow (a row of 0, or column 0 on row 1).
    static uint16_t CellOffset(uint8_t column, uint8_t row);
    uint16_t QueryVideoSegment() const;
    void InitTextScreen();
    uint8_t GetCell(uint8_t column, uint8_t row) const;
    void PutCell(uint8_t column, uint8_t row, uint8_t character);

    pc::FarPtr VideoSegment() const { return video_segment_; }
    pc::Machine& machine() { return machine_; }

  private:
    pc::Machine& machine_;
    pc::FarPtr video_segment_{pc::kColorTextSegment, 0};
};

}  // namespace textscreen
