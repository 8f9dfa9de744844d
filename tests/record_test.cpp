// The trace lines the recorder writes.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/vga.h"
#include "trace/trace_writer.h"

namespace {

TEST(TraceWriter, WritesOneLinePerEventAndTheExitLast) {
    pc::VirtualClock clock;
    std::ostringstream out;
    trace::TraceWriter writer(out);
    pc::Machine machine(clock);
    writer.attach(machine);
    const int code = machine.Run([&] {
        machine.out_port(pc::kPortDacWriteIndex, 58);
        // The DAC takes red, green and blue in turn through one port, so three writes become a
        // single trace line.
        for (uint8_t component : {21, 63, 0}) machine.out_port(pc::kPortDacData, component);
        machine.console().TextColor(10);
        machine.console().GotoXY(80, 25);
        machine.console().WriteChar(0xFE);  // wraps and scrolls: 80 x 25 stores follow
        machine.wait_ms(30);
        machine.pause_ms(2);
        machine.report_event(pc::ShowEvent::kMusicStart);
        // Halt leaves the program from inside the lambda; Run hands its code back, and the trace
        // still gets its exit line.
        pc::Halt(3);
    });
    EXPECT_EQ(code, 3);

    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One dac line, the character's own cell, 80 x 25 = 2000 cells stored by the scroll, then
    // wait, pause, music and exit: 2006.
    ASSERT_EQ(lines.size(), 1u + 1u + 2000u + 4u);
    EXPECT_EQ(lines[0], "dac 58 21 63 0");
    EXPECT_EQ(lines[1], "cell 80 25 254 10");
    EXPECT_EQ(lines[2], "cell 1 1 32 7");
    // The scroll blanks the new bottom row in the current colour 10, while cells moved up keep
    // their 7.
    EXPECT_EQ(lines[2001], "cell 80 25 32 10");
    EXPECT_EQ(lines[2002], "wait 30");
    EXPECT_EQ(lines[2003], "pause 2");
    EXPECT_EQ(lines[2004], "music start");
    EXPECT_EQ(lines[2005], "exit 3");
}

}  // namespace
