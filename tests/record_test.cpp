// The recorder's command line and the trace lines it writes.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/record/record_options.h"
#include "frontend/record/trace_writer.h"
#include "pc/machine.h"

namespace {

using frontend::ParseRecordCommand;
using frontend::RecordCommand;

TEST(RecordOptions, AcceptsATraceAndTheShowsParameters) {
    struct Case {
        std::vector<std::string> args;
        std::string trace_path;
        std::vector<std::string> show_args;
    };
    const Case cases[] = {
        {{"--trace", "out.trace"}, "out.trace", {}},
        {{"--trace=out.trace"}, "out.trace", {}},
        {{"--trace", "t", "--", "/#"}, "t", {"/#"}},
        {{"--trace", "t", "--", "a", "--trace", "--"}, "t", {"a", "--trace", "--"}},
    };
    for (const Case& c : cases) {
        const RecordCommand command = ParseRecordCommand(c.args);
        ASSERT_EQ(command.kind, RecordCommand::Kind::Record) << command.error;
        EXPECT_EQ(command.options.trace_path, c.trace_path);
        EXPECT_EQ(command.options.show_args, c.show_args);
    }
}

TEST(RecordOptions, RefusesWhatItCannotUseWithAOneLineReason) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--frobnicate", "x"}, "unknown option '--frobnicate'"},
        {{"--trace=a", "-x"}, "unknown option '-x'"},
        {{"--trace"}, "--trace needs a FILE"},
        {{"--trace="}, "--trace needs a FILE"},
        {{"--trace", "--", "/#"}, "--trace needs a FILE"},
        {{"--trace", "a", "--trace", "b"}, "--trace given more than once"},
        {{"out.trace"}, "unexpected argument 'out.trace' (the show's parameters go after --)"},
        {{}, "nothing to record: give at least one output option"},
        {{"--", "/#"}, "nothing to record: give at least one output option"},
    };
    for (const Case& c : cases) {
        const RecordCommand command = ParseRecordCommand(c.args);
        EXPECT_EQ(command.kind, RecordCommand::Kind::UsageError) << c.error;
        EXPECT_EQ(command.error, c.error);
    }
}

TEST(RecordOptions, HelpWinsAndTheUsageListsEveryOption) {
    EXPECT_EQ(ParseRecordCommand(std::vector<std::string>{"--trace", "t", "--help"}).kind,
              RecordCommand::Kind::Help);
    EXPECT_EQ(ParseRecordCommand(std::vector<std::string>{"-h"}).kind, RecordCommand::Kind::Help);
    const std::string usage = frontend::RecordUsage("velvet1-record");
    EXPECT_TRUE(usage.starts_with("Usage: velvet1-record "));
    for (const frontend::RecordOptionRow& row : frontend::kRecordOptionRows)
        EXPECT_NE(usage.find(std::string(row.name) + " " + std::string(row.value_name)),
                  std::string::npos)
            << row.name;
}

TEST(TraceWriter, WritesOneLinePerEventAndTheExitLast) {
    pc::VirtualClock clock;
    std::ostringstream out;
    frontend::TraceWriter writer(out);
    pc::Machine machine(clock);
    writer.Attach(machine);
    const int code = machine.Run([&] {
        machine.out_port(pc::kPortDacWriteIndex, 58);
        for (uint8_t component : {21, 63, 0}) machine.out_port(pc::kPortDacData, component);
        machine.console().TextColor(10);
        machine.console().GotoXY(80, 25);
        machine.console().WriteChar(0xFE);  // wraps and scrolls: 80 x 25 stores follow
        machine.wait_ms(30);
        machine.pause_ms(2);
        machine.report_event(pc::ShowEvent::kMusicStart);
        pc::Halt(3);
    });
    EXPECT_EQ(code, 3);

    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + 1u + 2000u + 4u);
    EXPECT_EQ(lines[0], "dac 58 21 63 0");
    EXPECT_EQ(lines[1], "cell 80 25 254 10");
    EXPECT_EQ(lines[2], "cell 1 1 32 7");
    EXPECT_EQ(lines[2001], "cell 80 25 32 10");
    EXPECT_EQ(lines[2002], "wait 30");
    EXPECT_EQ(lines[2003], "pause 2");
    EXPECT_EQ(lines[2004], "music start");
    EXPECT_EQ(lines[2005], "exit 3");
}

}  // namespace
