// The show together with the break keys, the error report and the host's releasers, run
// whole on the virtual clock.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pc/machine.h"
#include "pc/program_image.h"
#include "show/program.h"
#include "trace/trace_writer.h"

namespace {

// Presses a break key every period_ms of the show, alternating Ctrl-C and Ctrl-Break.
class BreakKeyPresser : public pc::TimeListener {
  public:
    // The initialiser of due_us_ reads period_us_, which works because period_us_ is declared
    // first. The first press comes one period in: 317 ms makes 317000 us.
    BreakKeyPresser(pc::Machine& machine, int64_t period_ms)
        : machine_(machine), period_us_(period_ms * 1000), due_us_(period_us_) {}
    int64_t next_due_us() const override { return due_us_; }
    void run_due(int64_t now_us) override {
        // The count is read before it goes up, so press 0 is Ctrl-Break, press 1 Ctrl-C and so on.
        machine_.request_break(presses_++ % 2 ? pc::kIntCtrlC : pc::kIntCtrlBreak);
        // Counted from the time of this run, not from the old due time, so a late run does not
        // cause a burst of catch-up presses.
        due_us_ = now_us + period_us_;
    }
    int presses() const { return presses_; }

  private:
    pc::Machine& machine_;
    int64_t period_us_;
    int64_t due_us_;
    int presses_ = 0;
};

struct ShowRun {
    std::string trace;
    std::string dos_output;
    int exit_code = -1;
    pc::FarPtr ctrl_c_after, ctrl_break_after;
};

// Builds a fresh machine, lets prepare set up the program, runs it to its end and gathers what it
// left behind. A period of 0 means no presses, which gives the quiet run to compare with.
ShowRun RunShow(int64_t break_period_ms, const std::function<void(show::Program&)>& prepare = {}) {
    ShowRun run;
    std::ostringstream trace;
    trace::TraceWriter writer(trace);
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    writer.attach(machine);
    machine.exit().output.set_dos_sink([&](std::string_view b) { run.dos_output += b; });
    BreakKeyPresser presser(machine, break_period_ms);
    // Declared after presser, so it is destroyed before the listener it stands for.
    pc::Subscription pressing;
    if (break_period_ms > 0) pressing = machine.add_time_listener(&presser);
    show::Program program(machine);
    if (prepare) prepare(program);
    run.exit_code = program.Run();
    run.trace = trace.str();
    run.ctrl_c_after = machine.vectors().get(pc::kIntCtrlC);
    run.ctrl_break_after = machine.vectors().get(pc::kIntCtrlBreak);
    if (break_period_ms > 0) {
        // Guards against a run that passes because hardly a key was pressed: at 317 ms, more than
        // 100 presses need over 31 seconds of show.
        EXPECT_GT(presser.presses(), 100);
    }
    return run;
}

TEST(ShowBreakKeys, PressedThroughoutTheShowTheyChangeNothing) {
    const ShowRun quiet = RunShow(0);
    const ShowRun pressed = RunShow(317);
    EXPECT_EQ(pressed.exit_code, 0);
    EXPECT_EQ(pressed.dos_output, "");
    // Compared through EXPECT_TRUE so that a mismatch prints the message, not two whole traces.
    EXPECT_TRUE(pressed.trace == quiet.trace) << "the trace differs when break keys are pressed";
    EXPECT_TRUE(pressed.trace.ends_with("cursor 1\nbreak restore\nexit 0\n"));
    // The vectors found before the program are back.
    EXPECT_EQ(pressed.ctrl_c_after, pc::kDosCtrlCHandler);
    EXPECT_EQ(pressed.ctrl_break_after, pc::kBiosDummyIret);
}

TEST(ShowBreakKeys, BreakInstallIsTheShowsFirstEventAndRestoreItsLast) {
    const ShowRun run = RunShow(0);
    std::istringstream in(run.trace);
    std::vector<std::string> events;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("dac", 0) != 0 && line.rfind("cell", 0) != 0 && line.rfind("wait", 0) != 0 &&
            line.rfind("pause", 0) != 0 && line != "slice" && line[0] != '#')
            events.push_back(line);
    // The checks below index back from the end, where size() - 3 would wrap round on a shorter
    // list.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), "break install");
    EXPECT_EQ(events[1], "cursor 0");
    EXPECT_EQ(events[events.size() - 3], "cursor 1");
    EXPECT_EQ(events[events.size() - 2], "break restore");
    EXPECT_EQ(events.back(), "exit 0");
}

TEST(ShowErrorPath, ARunTimeErrorMidShowEndsInTheFramedReport) {
    const ShowRun run = RunShow(500, [](show::Program& program) {
        program.set_step_hook([](show::ShowStep step) {
            if (step == show::ShowStep::ClosingLine) pc::RunError(201, pc::image::kFaderStepRange);
        });
    });
    EXPECT_EQ(run.exit_code, 201);
    EXPECT_EQ(run.dos_output,
              "\r\n"
              "*********** A Run-time error has occurred! *************\r\n"
              "Error Code    : 201 (Range check error)\r\n"
              "Address       : 0001:0020\r\n"
              "********* Please report this to the authors! ***********\r\n");
    // The shutdown step that reports the restore did not run, yet both vectors are back, so an
    // error exit puts them back by another way.
    EXPECT_EQ(run.trace.find("break restore"), std::string::npos);
    EXPECT_EQ(run.ctrl_c_after, pc::kDosCtrlCHandler);
    EXPECT_EQ(run.ctrl_break_after, pc::kBiosDummyIret);
}

TEST(ShowStartUp, AHeapTooFullForTheSlicerEndsWithTheRunTimesOwnMessage) {
    // The report is installed after the slicer is made, so this error predates it.
    std::string dos_output;
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    machine.exit().output.set_dos_sink([&](std::string_view b) { dos_output += b; });
    // An allocator that returns null makes the slicer's allocation fail, so Run ends with 203 and
    // the plain message instead of the framed report.
    show::Program program(machine, [](std::size_t) -> void* { return nullptr; });
    EXPECT_EQ(program.Run(), 203);
    EXPECT_EQ(dos_output, "Runtime error 203 at 0004:0010.\r\n");
}

}  // namespace
