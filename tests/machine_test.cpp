/*
 * Checks an emulated PC with no host set: what its interrupts answer, how it counts ticks and
 * waits, and how a program started with Run ends. Each test builds its own clock and machine, so
 * nothing carries over between them. Time is that of the virtual clock, which lets waits be
 * compared to the microsecond. For programs, the exit code comes back from Run, and the output,
 * screen and vectors are inspected afterwards.
 */
#include "pc/machine.h"

#include <gtest/gtest.h>

#include "pc/frame.h"
#include "pc/vga.h"
#include "show_log.h"

namespace {

TEST(Machine, PlainDosAnswersLikeDosForTheHostChecks) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    struct Case {
        uint8_t vector;
        uint16_t ax, bx, cx, dx;
        uint16_t want_ax, want_bx;
        bool want_carry;
    };
    // A check that nothing answers gets its ax back unchanged, as 1600h does. Others are refused
    // in the way of DOS or the BIOS: AL = FFh for the date, AH = 86h with carry for the
    // unsupported int 15h function. The last row starts with bx = 1234h to show that the answer of
    // the display adapter replaces it.
    const Case cases[] = {
        {0x2F, 0x7A00, 0, 0, 0, 0x7A00, 0, false},            // no IPX
        {0x2F, 0x4010, 0, 0, 0, 0x4010, 0, false},            // no OS/2
        {0x2F, 0x1600, 0, 0, 0, 0x1600, 0, false},            // no Windows
        {0x21, 0x2B01, 0, 0x4445, 0x5351, 0x2BFF, 0, false},  // date refused
        {0x15, 0x1022, 0, 0, 0, 0x8622, 0, true},             // no TopView
        {0x21, 0xE400, 0, 0, 0, 0xE400, 0, false},            // no DoubleDOS
        {0x2F, 0x1687, 0, 0, 0, 0x1687, 0, false},            // no DPMI
        {0x21, 0x4451, 0, 0, 0, 0x0001, 0, true},             // no Concurrent DOS
        {0x10, 0x1A00, 0x1234, 0, 0, 0x1A1A, 0x0008, false},
    };
    for (const Case& c : cases) {
        pc::Registers in;
        in.ax = c.ax;
        in.bx = c.bx;
        in.cx = c.cx;
        in.dx = c.dx;
        const pc::Registers out = machine.Int(c.vector, in);
        EXPECT_EQ(out.ax, c.want_ax) << std::hex << int(c.vector) << " " << c.ax;
        EXPECT_EQ(out.bx, c.want_bx) << std::hex << int(c.vector) << " " << c.ax;
        EXPECT_EQ(out.carry, c.want_carry) << std::hex << int(c.vector) << " " << c.ax;
    }
}

TEST(Machine, VectorServicesRoundTrip) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    pc::Registers set;
    // Function 25h takes the vector number in AL and the handler in DS:DX, while 35h returns the
    // handler in ES:BX; that is why ds is compared with es and dx with bx.
    set.ax = 0x251C;
    set.ds = 0x1234;
    set.dx = 0x5678;
    machine.Int(0x21, set);
    pc::Registers get;
    get.ax = 0x351C;
    get = machine.Int(0x21, get);
    EXPECT_EQ(get.es, 0x1234);
    EXPECT_EQ(get.bx, 0x5678);
}

TEST(Machine, TickTimesFollowTheIntegerFormula) {
    // 18.2065 ticks a second: tick 18 at 988,662 us, tick 182065 just under 10,000 s.
    EXPECT_EQ(pc::Scheduler::tick_time_us(0), 0);
    // A tick takes a little over 54,925 us and its time is rounded up, so at 54925 us none has
    // passed and at 54926 us the first has.
    EXPECT_EQ(pc::Scheduler::tick_time_us(1), 54926);
    EXPECT_EQ(pc::Scheduler::ticks_by(54925), 0);
    EXPECT_EQ(pc::Scheduler::ticks_by(54926), 1);
    // The time of a tick must count as that same tick, or a wait until a tick would end one short.
    // The largest value lies at about 5.5e11 us, beyond 32 bits.
    for (int64_t tick : {1, 18, 1092, 65536, 10'000'000})
        EXPECT_EQ(pc::Scheduler::ticks_by(pc::Scheduler::tick_time_us(tick)), tick);
}

TEST(Machine, WaitsAreScheduledAndObserved) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    ShowLog observer;
    const pc::Subscription observing = machine.add_observer(&observer);
    machine.wait_ms(30);
    machine.pause_ms(2);
    EXPECT_EQ(clock.now_us(), 32'000);
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"wait 30", "pause 2"}));
}

TEST(Machine, RunTimeErrorBecomesTheExitCodeAndTheRunTimesMessage) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    std::string out;
    machine.exit().output.set_dos_sink([&](std::string_view b) { out += b; });
    // RunError does not return; it unwinds out of the lambda, and Run turns it into the exit code
    // and the message, with the address in four-digit hex.
    const int code = machine.Run([] { pc::RunError(215, pc::FarPtr{0x0002, 0x0010}); });
    EXPECT_EQ(code, 215);
    EXPECT_EQ(out, "Runtime error 215 at 0002:0010.\r\n");
}

TEST(Machine, BreakKeyOutsideTheShowEndsWithTheConsolesExit) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    const int code = machine.Run([&] {
        machine.request_break(pc::kIntCtrlC);
        // The break has to end the program by this wait at the latest, so the failure below is
        // never reached.
        machine.wait_ms(10);
        ADD_FAILURE() << "Ctrl-C did not end the program";
    });
    EXPECT_EQ(code, 255);
    // The console echoes ^C before it ends the program, so the caret stands in the top left cell.
    EXPECT_EQ(machine.vga().displayed_cell(0, 0).character, '^');
}

TEST(Machine, RunTimeRestoresTheBreakVectorsItSaved) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    const pc::FarPtr before = machine.vectors().get(pc::kIntCtrlBreak);
    // The program returns normally with its own Ctrl-C handler still installed. Run has to put the
    // vectors back by itself, and afterwards 1111:2222 must be gone.
    machine.Run([&] { machine.vectors().set(pc::kIntCtrlC, pc::FarPtr{0x1111, 0x2222}); });
    EXPECT_EQ(machine.vectors().get(pc::kIntCtrlBreak), before);
    EXPECT_EQ(machine.vectors().get(pc::kIntCtrlC), pc::kDosCtrlCHandler);
}

TEST(Frame, ResolvesAttributeColoursThroughPaletteRegisters) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    const pc::Frame frame = pc::SampleFrame(machine.vga());
    // Components go from 0 to 63. Attribute 6 passes through its palette register to DAC entry 20,
    // so using 6 directly as a DAC index would miss this brown.
    EXPECT_EQ(frame.colors[6], (pc::Rgb6{42, 21, 0}));  // brown, DAC 20
    EXPECT_EQ(frame.colors[15], (pc::Rgb6{63, 63, 63}));
}

}  // namespace
