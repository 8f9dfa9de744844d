/*
 * Checks the text for run-time error codes, the report printed when a program ends in an error,
 * and the switching of the Ctrl-C and Ctrl-Break handlers around the show. Most tests run a small
 * program body inside Machine::Run and then look at the exit code, the captured DOS output, the
 * screen and the interrupt vectors. The module is installed once per run, and that installation
 * both hooks the exit chain and saves the two break vectors. SetBreakHandlers(false) then puts the
 * null handler in both, and true puts the saved ones back.
 */
#include "runtime/error_report.h"

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/program_image.h"
#include "pc/vga.h"
#include "scripted_host.h"

namespace {

using runtime::ErrorMessage;
using runtime::ErrorReportModule;

TEST(ErrorMessage, GivesTheRunTimesMessageOrUnknown) {
    const std::pair<int, const char*> cases[] = {
        {0, "Successful"},
        {1, "Invalid function number"},
        {6, "Invalid file handle"},
        {7, "UNKNOWN"},
        {11, "UNKNOWN"},
        {12, "Invalid file access code"},
        {13, "UNKNOWN"},
        {15, "Invalid drive number"},
        {18, "No more files"},
        {19, "UNKNOWN"},
        {99, "UNKNOWN"},
        {100, "Disk read error"},
        {106, "Invalid numeric format"},
        {107, "UNKNOWN"},
        {149, "UNKNOWN"},
        {150, "Disk is write-protected"},
        {151, "Bad drive request struct length"},
        {152, "Drive not ready"},
        {153, "UNKNOWN"},
        {154, "CRC error in data"},
        {155, "UNKNOWN"},
        {156, "Disk seek error"},
        {158, "Sector Not Found"},
        {162, "Hardware failure"},
        {163, "UNKNOWN"},
        {199, "UNKNOWN"},
        {200, "Division by zero"},
        {201, "Range check error"},
        {203, "Heap overflow error"},
        {205, "Floating point overflow"},
        {215, "Arithmetic overflow error"},
        {216, "General Protection fault"},
        {217, "UNKNOWN"},
        {255, "UNKNOWN"},
    };
    for (const auto& [code, message] : cases) EXPECT_EQ(ErrorMessage(code), message) << code;
    int known = 0;
    // The table above samples single codes; this count over 0 to 255 also catches a message added
    // or lost at a code it does not list.
    for (int code = 0; code <= 255; ++code) known += ErrorMessage(code) != "UNKNOWN";
    EXPECT_EQ(known, 47);
}

// A machine whose DOS standard output is captured, with the report installed as the
// program's start-up does it.
struct ReportFixture {
    pc::VirtualClock clock;
    pc::Machine machine{clock};
    ErrorReportModule report{machine};
    std::string dos_output;

    ReportFixture() {
        // The sink appends through this, so the fixture must stay at the address where it was
        // built.
        machine.exit().output.set_dos_sink([this](std::string_view b) { dos_output += b; });
    }
    int run(const std::function<void()>& body, bool install = true) {
        return machine.Run([&] {
            // Installed inside Run and ahead of the body, so that an error raised there already
            // finds the hook in place.
            if (install) report.InstallErrorReport();
            body();
        });
    }
};

std::string Report(const std::string& code_line, const std::string& address) {
    return "\r\n"
           "*********** A Run-time error has occurred! *************\r\n"
           "Error Code    : " +
           code_line +
           "\r\n"
           "Address       : " +
           address +
           "\r\n"
           "********* Please report this to the authors! ***********\r\n";
}

struct ExitCase {
    const char* name;
    std::function<void()> body;
    bool installed;
    int exit_code;
    std::string output;
};

TEST(ErrorReport, PrintsTheFramedReportOnlyAfterARunTimeError) {
    // A nonzero exit code alone brings no report: Halt(3) prints nothing, and neither does error
    // 204 with a nil address. What counts is an error address. Without the module the run time
    // prints its own single line instead of the frame.
    const ExitCase cases[] = {
        {"normal exit", [] {}, true, 0, ""},
        {"halt with a code", [] { pc::Halt(3); }, true, 3, ""},
        {"range check",
         [] {
             pc::RunError(201, {0x0012, 0x0345});
         },
         true, 201, Report("201 (Range check error)", "0012:0345")},
        {"four digits each",
         [] {
             pc::RunError(153, {0x0000, 0x001A});
         },
         true, 153, Report("153 (UNKNOWN)", "0000:001A")},
        {"no message",
         [] {
             pc::RunError(155, {0xBEEF, 0xFFFF});
         },
         true, 155, Report("155 (UNKNOWN)", "BEEF:FFFF")},
        {"nil address",
         [] {
             pc::RunError(204, {0x0000, 0x0000});
         },
         true, 204, ""},
        {"before the report is installed",
         [] {
             pc::RunError(201, {0x0012, 0x0345});
         },
         false, 201, "Runtime error 201 at 0012:0345.\r\n"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReportFixture fixture;
        EXPECT_EQ(fixture.run(c.body, c.installed), c.exit_code);
        EXPECT_EQ(fixture.dos_output, c.output);
        // The report leaves the error address nil, and the output above shows that the run time's
        // own line does not follow the frame. Without the module the address is left out of the
        // check.
        EXPECT_TRUE(fixture.machine.exit().error_address.is_nil() || !c.installed);
    }
}

TEST(ErrorReport, ReopensStandardOutputThroughDosOnEveryExit) {
    ReportFixture fixture;
    fixture.run([&] {
        fixture.machine.exit().output.WriteLn("on the screen");
        EXPECT_EQ(fixture.machine.vga().displayed_cell(0, 0).character, 'o');
    });
    // The program ended normally, so the reopening does not depend on an error. Text written
    // before the exit went to the screen and text written after it goes to DOS, which is why only
    // the second is captured.
    EXPECT_EQ(fixture.machine.exit().output.target(), pc::StandardOutput::Target::DosHandle);
    EXPECT_EQ(fixture.machine.exit().output.IOResult(), 0);
    fixture.machine.exit().output.Write("after");
    EXPECT_EQ(fixture.dos_output, "after");
}

TEST(ErrorReport, HandsTheExitChainOnToTheHookBeforeIt) {
    ReportFixture fixture;
    std::vector<std::string> order;
    // Set before the run, so it is already in the chain when the report is installed and must be
    // kept and passed on. Each hook leaves the chain as it runs, and at the end none remains.
    fixture.machine.exit().exit_proc = [&] { order.emplace_back("earlier hook"); };
    fixture.run([&] { pc::RunError(201, {0x0001, 0x0020}); });
    EXPECT_EQ(order, std::vector<std::string>{"earlier hook"});
    EXPECT_FALSE(fixture.dos_output.empty());
    EXPECT_FALSE(fixture.machine.exit().exit_proc);
}

TEST(ErrorReport, ACodeOutsideTheMessagesRangeIsARangeError) {
    ReportFixture fixture;
    // Code 300 lies outside 0 to 255, so looking up its message fails in turn. The exit code
    // becomes 201, the address is no longer the 0001:0010 given here, and this second error gets
    // the run time's plain line instead of the frame.
    EXPECT_EQ(fixture.run([] { pc::RunError(300, {0x0001, 0x0010}); }), 201);
    EXPECT_EQ(fixture.dos_output, "Runtime error 201 at 0003:0040.\r\n");
}

TEST(BreakHandlers, SaveInstallAndRestoreThroughDosVectorServices) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    testing_support::ScriptedHost dos;
    machine.set_host(&dos);
    machine.StartRunTime();
    // Read after StartRunTime and before the module touches anything, so this is the vector the
    // module has to save and later restore.
    const pc::FarPtr console_break = machine.vectors().get(pc::kIntCtrlBreak);
    ErrorReportModule report(machine);
    report.InstallErrorReport();
    EXPECT_EQ(report.SavedCtrlCVector(), pc::kDosCtrlCHandler);
    EXPECT_EQ(report.SavedCtrlBreakVector(), console_break);
    report.SetBreakHandlers(false);
    const pc::FarPtr null_handler = report.NullBreakHandlerAddress();
    EXPECT_EQ(machine.vectors().get(pc::kIntCtrlC), null_handler);
    EXPECT_EQ(machine.vectors().get(pc::kIntCtrlBreak), null_handler);
    // The vectors are saved at installation and not here; saving at each switch would make this
    // second call store the null handler as the one to restore.
    report.SetBreakHandlers(false);  // twice is harmless: the saved vectors stay
    report.SetBreakHandlers(true);
    EXPECT_EQ(machine.vectors().get(pc::kIntCtrlC), pc::kDosCtrlCHandler);
    EXPECT_EQ(machine.vectors().get(pc::kIntCtrlBreak), console_break);

    char null_dx[48];
    std::snprintf(null_dx, sizeof null_dx, "dx=%04X", null_handler.offset);
    // Function 35h of interrupt 21h reads a vector and 25h sets one, with the interrupt number in
    // the low byte: 23h for Ctrl-C, 1Bh for Ctrl-Break. The two reads come only once, at
    // installation.
    const std::vector<std::string> want = {
        "int 21 ax=3523", "int 21 ax=351B",  // saved
        "int 21 ax=2523", "int 21 ax=251B",  // null handler in
        "int 21 ax=2523", "int 21 ax=251B",  // again
        "int 21 ax=2523", "int 21 ax=251B",  // restored
    };
    ASSERT_EQ(dos.calls.size(), want.size());
    // The first 14 characters are the interrupt and AX, as in "int 21 ax=3523"; the registers
    // after them are left out of the comparison.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(dos.calls[i].substr(0, 14), want[i]) << i;
    EXPECT_NE(dos.calls[2].find(null_dx), std::string::npos);
}

struct EventLog : pc::ShowObserver {
    std::vector<std::string> events;
    void on_event(pc::EventReport event) override { events.push_back(pc::EventText(event)); }
};

TEST(BreakHandlers, BreakKeysDoNothingDuringTheShowAndEndTheProgramAfterIt) {
    ReportFixture fixture;
    pc::Machine& machine = fixture.machine;
    EventLog log;
    const pc::Subscription observing = machine.add_observer(&log);
    bool reached_end_of_show = false;
    const int code = fixture.run([&] {
        fixture.report.SetBreakHandlers(false);
        machine.console().Write("show");
        for (int i = 0; i < 20; ++i) {
            // Even rounds press Ctrl-Break and odd ones Ctrl-C. The request only leaves a key
            // pending, and the wait after it gives the handler in place its chance to run.
            machine.request_break(i % 2 ? pc::kIntCtrlC : pc::kIntCtrlBreak);
            machine.wait_ms(5);
        }
        reached_end_of_show = true;
        fixture.report.SetBreakHandlers(true);
        machine.request_break(pc::kIntCtrlBreak);
        // With the console's handler back, this wait does not return: the break ends the program
        // here, so the line below must not be reached.
        machine.wait_ms(5);
        ADD_FAILURE() << "Ctrl-Break after the show was ignored";
    });
    EXPECT_TRUE(reached_end_of_show);
    EXPECT_EQ(code, pc::Console::kBreakExitCode);
    EXPECT_EQ(log.events, (std::vector<std::string>{"break install", "break restore"}));
    // The console's handler echoed ^C on the next line; the show's text is untouched.
    EXPECT_EQ(machine.vga().displayed_cell(0, 0).character, 's');
    // The word "show" fills columns 0 to 3 of the top row, and the caret stands right behind it in
    // column 4.
    EXPECT_EQ(machine.vga().displayed_cell(4, 0).character, '^');
    EXPECT_EQ(fixture.dos_output, "");
}

TEST(BreakHandlers, ARunTimeErrorDuringTheShowStillGivesTheVectorsBack) {
    ReportFixture fixture;
    pc::Machine& machine = fixture.machine;
    // Taken before the run, so the last check compares with what stood there before the program
    // began. The body never calls SetBreakHandlers(true), so the restoring must happen on the way
    // out.
    const pc::FarPtr before_break = machine.vectors().get(pc::kIntCtrlBreak);
    const int code = fixture.run([&] {
        fixture.report.SetBreakHandlers(false);
        pc::RunError(215, pc::image::kCellOffsetOverflow);
    });
    EXPECT_EQ(code, 215);
    EXPECT_EQ(fixture.dos_output, Report("215 (Arithmetic overflow error)", "0002:0010"));
    EXPECT_EQ(machine.vectors().get(pc::kIntCtrlC), pc::kDosCtrlCHandler);
    EXPECT_EQ(machine.vectors().get(pc::kIntCtrlBreak), before_break);
}

TEST(BreakHandlers, AKeyPressedBeforeASwitchGoesToTheHandlerInPlaceThen) {
    {
        ReportFixture fixture;
        // Pressed during start-up: the console's handler ends the program.
        const int code = fixture.run([&] {
            fixture.machine.request_break(pc::kIntCtrlC);
            // No wait stands between the key and this call, so the switch itself must deliver the
            // pending key before it changes the vectors. Otherwise the null handler would swallow
            // it.
            fixture.report.SetBreakHandlers(false);
            ADD_FAILURE() << "the show began after Ctrl-C";
        });
        EXPECT_EQ(code, pc::Console::kBreakExitCode);
    }
    {
        ReportFixture fixture;
        // Pressed in the show's last moment, with no wait left: the null handler takes it.
        const int code = fixture.run([&] {
            fixture.report.SetBreakHandlers(false);
            fixture.machine.request_break(pc::kIntCtrlBreak);
            fixture.report.SetBreakHandlers(true);
            // If the key were still pending after the switch, this wait would hand it to the
            // console's handler and the exit code would not be 0.
            fixture.machine.wait_ms(5);
        });
        EXPECT_EQ(code, 0);
    }
}

}  // namespace
