/*
 * Checks which scan lines a cursor style gets on each display, and by which calls. A log attached
 * to the machine both as host and as observer keeps BIOS calls and events in one sequence, so a
 * case fixes their order too: the event first, then the display query where there is one, then the
 * new shape.
 */
#include "textscreen/cursor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/vga.h"

namespace {

// Sees every BIOS call and every reported event in one log, answering none of the calls.
struct CallLog : pc::HostServices, pc::ShowObserver {
    std::vector<std::string> lines;
    // Returning false leaves the call to the machine itself, so the shape still changes and can be
    // read back from the VGA.
    bool answer(uint8_t vector, pc::Registers& regs) override {
        char line[32];
        std::snprintf(line, sizeof line, "int %02X ax=%04X cx=%04X", vector, regs.ax, regs.cx);
        lines.emplace_back(line);
        return false;
    }
    void on_event(pc::EventReport event) override { lines.push_back(pc::EventText(event)); }
};

struct CursorCase {
    uint8_t display_code, style;
    std::vector<std::string> calls;
    uint8_t start, end;  // the shape afterwards
};

TEST(Cursor, StylesPickScanLinesForTheDisplay) {
    const std::string ask = "int 10 ax=1A00 cx=0000";
    // The shape call carries the start line in the high byte of cx and the end line in the low
    // byte: 0x0B0C is 11 and 12. Style 0 is the same on both displays and asks nothing; a style
    // above 3 is reported but makes no call.
    const CursorCase cases[] = {
        {8, 0, {"cursor 0", "int 10 ax=0100 cx=2020"}, 32, 32},
        {7, 0, {"cursor 0", "int 10 ax=0100 cx=2020"}, 32, 32},
        {8, 1, {"cursor 1", ask, "int 10 ax=0100 cx=0607"}, 6, 7},
        {8, 2, {"cursor 2", ask, "int 10 ax=0100 cx=0407"}, 4, 7},
        {8, 3, {"cursor 3", ask, "int 10 ax=0100 cx=0107"}, 1, 7},
        {7, 1, {"cursor 1", ask, "int 10 ax=0100 cx=0B0C"}, 11, 12},
        {7, 2, {"cursor 2", ask, "int 10 ax=0100 cx=070C"}, 7, 12},
        {7, 3, {"cursor 3", ask, "int 10 ax=0100 cx=010C"}, 1, 12},
        {2, 1, {"cursor 1", ask, "int 10 ax=0100 cx=0607"}, 6, 7},  // CGA: colour lines
        {8, 4, {"cursor 4"}, 9, 9},
        {7, 255, {"cursor 255"}, 9, 9},
    };
    for (const CursorCase& c : cases) {
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        CallLog log;
        machine.set_host(&log);
        const pc::Subscription observing = machine.add_observer(&log);
        machine.set_display_code(c.display_code);
        // No style yields 9 to 9, so finding it afterwards proves that the shape was left alone.
        machine.vga().set_cursor_shape(9, 9);

        textscreen::SetCursorStyle(machine, c.style);

        EXPECT_EQ(log.lines, c.calls)
            << "display " << int(c.display_code) << " style " << int(c.style);
        EXPECT_EQ(machine.vga().cursor_start(), c.start) << int(c.style);
        EXPECT_EQ(machine.vga().cursor_end(), c.end) << int(c.style);
    }
}

}  // namespace
