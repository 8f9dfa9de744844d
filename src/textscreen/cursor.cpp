/*
 * Sets the text cursor's shape by BIOS video calls. A style is reported first, then turned into a
 * pair of scan lines that depends on the display type the BIOS returns, and the pair goes out
 * through one shared call.
 */
#include "textscreen/cursor.h"

namespace textscreen {

namespace {

constexpr uint8_t kMonochromeVgaDisplay = 7;
// A start line with bit 5 set: the BIOS convention for a cursor not shown.
constexpr uint8_t kHiddenScanLine = 32;

struct ScanLines {
    uint8_t start, end;
};
// By style 1..3: monochrome display, any other display.
constexpr ScanLines kMonochromeShapes[] = {{11, 12}, {7, 12}, {1, 12}};
constexpr ScanLines kColorShapes[] = {{6, 7}, {4, 7}, {1, 7}};

}  // namespace

uint8_t GetDisplayCode(pc::Machine& machine) {
    pc::Registers regs;
    regs.ax = 0x1A00;
    return machine.Int(pc::kIntBiosVideo, regs).bl();
}

void SetCursorShape(pc::Machine& machine, uint8_t start, uint8_t end) {
    pc::Registers regs;
    regs.set_ah(0x01);
    regs.set_ch(start);
    regs.set_cl(end);
    machine.Int(pc::kIntBiosVideo, regs);
}

void SetCursorStyle(pc::Machine& machine, uint8_t style) {
    machine.report_event(pc::ShowEvent::kCursorStyle, style);
    // Checked after the report, so observers also see a style that changes nothing.
    if (style > CursorBlock) return;
    if (style == CursorHidden) {
        SetCursorShape(machine, kHiddenScanLine, kHiddenScanLine);
        return;
    }
    const bool monochrome = GetDisplayCode(machine) == kMonochromeVgaDisplay;
    // Styles 1..3 index from 0: style 2 on a colour display takes {4, 7}.
    const ScanLines lines = (monochrome ? kMonochromeShapes : kColorShapes)[style - 1];
    SetCursorShape(machine, lines.start, lines.end);
}

}  // namespace textscreen
