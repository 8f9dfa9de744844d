/*
 * Checks how the door learns about its caller from the board's drop file and from its own
 * arguments. Small builders make a valid text for each of the three formats, with the fields under
 * test as parameters, so a case differs from a good file just where it means to. The parser
 * returns either a filled DropFile or nothing plus an error text, and the tests cover both
 * outcomes. The argument tests then settle where the file's path comes from and which options are
 * accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/door_program.h"
#include "door/drop_file.h"

namespace door {
namespace {

// Puts the ending after each line, the last one included, so the number of endings equals the
// number of lines.
std::string Lines(std::initializer_list<const char*> lines, const char* end = "\n") {
    std::string text;
    for (const char* line : lines) text += std::string(line) + end;
    return text;
}

std::string Door32(const char* comm, const char* handle, const char* emulation = "1") {
    return Lines({comm, handle, "38400", "Mystic 1.12", "7", "Real Name", "vtester", "20", "55",
                  emulation, "3"});
}

std::string DoorSys(const char* port, const char* graphics, const char* rows) {
    std::string text = std::string(port) + "\r\n";
    for (int line = 2; line <= 52; ++line) {
        const char* value = line == 20   ? graphics
                            : line == 21 ? rows
                            : line == 36 ? "vtester"
                                         : "x";
        text += std::string(value) + "\r\n";
    }
    return text;
}

std::string BbsDev(const char* comm, const char* parameter, const char* ansi,
                   const char* encoding) {
    return "\xEF\xBB\xBF" + Lines({"1", comm, parameter, "Board", "vtester", "132", "50", ansi, "1",
                                   "1.332", "x", encoding, "x", "x", "x", "x", "x", "x", "x"},
                                  "\r\n");
}

TEST(DropFile, FormatFromTheNameInAnyCase) {
    EXPECT_EQ(DropFileFormatForName("/bbs/node3/DOOR32.SYS"), DropFileFormat::kDoor32Sys);
    EXPECT_EQ(DropFileFormatForName("door.sys"), DropFileFormat::kDoorSys);
    EXPECT_EQ(DropFileFormatForName("/tmp/BbsDev.Drp"), DropFileFormat::kBbsDevDrp);
    // The last part of the path counts, so a directory with a known name does not choose a format.
    EXPECT_EQ(DropFileFormatForName("/tmp/DOOR32.SYS/x"), std::nullopt);
    EXPECT_EQ(DropFileFormatForName("DORINFO1.DEF"), std::nullopt);
}

struct GoodCase {
    const char* name;
    DropFileFormat format;
    std::string text;
    CallerLinkKind link;
    int handle;
    bool ansi, utf8;
    int columns, rows;
};

TEST(DropFile, GoodFilesTellTheConnectionAndTheTerminal) {
    // Standard I/O goes with handle -1 even where the file gives a number, as in the local row
    // with its 7. A size of 0 means that the format did not tell it: DOOR32.SYS gives neither
    // value and DOOR.SYS gives rows but no columns. The lower-case port and "ng" show that letter
    // case is ignored there.
    const GoodCase cases[] = {
        {"door32 socket", DropFileFormat::kDoor32Sys, Door32("2", "7"), CallerLinkKind::kSocket, 7,
         true, false, 0, 0},
        {"door32 local", DropFileFormat::kDoor32Sys, Door32("0", "7"), CallerLinkKind::kStandardIo,
         -1, true, false, 0, 0},
        // Boards that put a telnet door on standard I/O write the handle as 0 or -1.
        {"door32 telnet handle 0", DropFileFormat::kDoor32Sys, Door32("2", "0"),
         CallerLinkKind::kStandardIo, -1, true, false, 0, 0},
        {"door32 telnet handle -1", DropFileFormat::kDoor32Sys, Door32("2", "-1"),
         CallerLinkKind::kStandardIo, -1, true, false, 0, 0},
        {"door.sys COM1: (ENiGMA)", DropFileFormat::kDoorSys, DoorSys("COM1:", "GR", "25"),
         CallerLinkKind::kStandardIo, -1, true, false, 0, 25},
        {"door32 ascii", DropFileFormat::kDoor32Sys, Door32("2", "9", "0"), CallerLinkKind::kSocket,
         9, false, false, 0, 0},
        {"door32 CRLF", DropFileFormat::kDoor32Sys,
         Lines({"2", "5", "1", "b", "1", "n", "a", "1", "1", "1", "1"}, "\r\n"),
         CallerLinkKind::kSocket, 5, true, false, 0, 0},
        {"door.sys COM0:", DropFileFormat::kDoorSys, DoorSys("COM0:", "GR", "25"),
         CallerLinkKind::kStandardIo, -1, true, false, 0, 25},
        {"door.sys COM0:STDIO", DropFileFormat::kDoorSys, DoorSys("COM0:STDIO", "GR", "50"),
         CallerLinkKind::kStandardIo, -1, true, false, 0, 50},
        {"door.sys COM0:SOCKET12", DropFileFormat::kDoorSys, DoorSys("com0:socket12", "ng", "24"),
         CallerLinkKind::kSocket, 12, false, false, 0, 24},
        {"bbsdev socket, IBM437", DropFileFormat::kBbsDevDrp, BbsDev("socket", "4", "Y", "IBM437"),
         CallerLinkKind::kSocket, 4, true, false, 132, 50},
        {"bbsdev stdio, UTF-8", DropFileFormat::kBbsDevDrp, BbsDev("stdio", "", "Y", "UTF-8"),
         CallerLinkKind::kStandardIo, -1, true, true, 132, 50},
        {"bbsdev local, no ANSI", DropFileFormat::kBbsDevDrp, BbsDev("local", "0", "N", "CP437"),
         CallerLinkKind::kStandardIo, -1, false, false, 132, 50},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<DropFile> file = ParseDropFile(c.format, c.text, error);
        // Stops here on a failed parse, as the checks below dereference the result.
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->link, c.link);
        EXPECT_EQ(file->socket_handle, c.handle);
        EXPECT_EQ(file->ansi, c.ansi);
        EXPECT_EQ(file->utf8, c.utf8);
        EXPECT_EQ(file->columns, c.columns);
        EXPECT_EQ(file->rows, c.rows);
    }
}

struct BadCase {
    DropFileFormat format;
    std::string text;
    // A part of the expected message, not necessarily the whole of it.
    const char* error;
};

TEST(DropFile, BadFilesAreOneLineSayingWhatIsWrong) {
    // The text with the NUL byte is built with its length, 5, since a plain C string would end at
    // the NUL and pass for a short file instead. A socket suffix is accepted after COM0: but not
    // after COM1:, and it needs a number.
    const BadCase cases[] = {
        {DropFileFormat::kDoor32Sys, "", "DOOR32.SYS has 0 lines, needs at least 11"},
        {DropFileFormat::kDoor32Sys, "2\n5\n", "DOOR32.SYS has 2 lines, needs at least 11"},
        {DropFileFormat::kDoor32Sys, Door32("3", "5"),
         "line 1: the comm type 0, 1 or 2, not \"3\""},
        {DropFileFormat::kDoor32Sys, Door32("telnet", "5"), "line 1: the comm type"},
        {DropFileFormat::kDoor32Sys, Door32("1", "5"), "serial line"},
        {DropFileFormat::kDoor32Sys, Door32("2", "five"), "line 2: the socket handle"},
        {DropFileFormat::kDoor32Sys, Door32("2", "5", "-1"), "line 10: the emulation"},
        {DropFileFormat::kDoor32Sys, std::string("2\n5\0\n", 5), "not a text file"},
        {DropFileFormat::kDoorSys, DoorSys("COM1:SOCKET3", "GR", "25"), "a port COMn: alone"},
        {DropFileFormat::kDoorSys, DoorSys("LPT1:", "GR", "25"), "line 1: a port COMn:"},
        {DropFileFormat::kDoorSys, DoorSys("COM0:SOCKET", "GR", "25"), "COM0:SOCKETn"},
        {DropFileFormat::kDoorSys, DoorSys("COM0:TCP", "GR", "25"), "COM0:, COM0:STDIO"},
        {DropFileFormat::kDoorSys, DoorSys("COM0:", "RIP", "25"), "line 20: GR, NG or 7E"},
        {DropFileFormat::kDoorSys, DoorSys("COM0:", "GR", "lots"), "line 21: a screen size"},
        {DropFileFormat::kDoorSys, Lines({"COM0:", "x"}),
         "DOOR.SYS has 2 lines, needs at least 21"},
        {DropFileFormat::kBbsDevDrp, BbsDev("modem", "0", "Y", "IBM437"), "line 2: the comm type"},
        {DropFileFormat::kBbsDevDrp, BbsDev("socket", "x", "Y", "IBM437"), "line 3: the socket"},
        {DropFileFormat::kBbsDevDrp, BbsDev("socket", "4", "maybe", "IBM437"), "line 8: Y or N"},
        {DropFileFormat::kBbsDevDrp, BbsDev("socket", "4", "Y", "KOI8-R"), "line 12: the encoding"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        EXPECT_FALSE(ParseDropFile(c.format, c.text, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The message has to fit on one line, even when the file itself has many.
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// What the door must check against its standard input and output, and who wrote the file.
TEST(DropFile, WhatTheFileLeavesToStandardIoAndWhoWroteIt) {
    std::string error;
    struct Case {
        DropFileFormat format;
        std::string text;
        bool needs_caller;
        const char* serial_port;
    };
    // A handle of -1 and a port such as COM1: both end up on standard I/O without saying that the
    // caller is there, so the door has to check. Handle 0, a local caller and COM0: need no such
    // check. The port's name is kept just in the COM1: row.
    for (const Case& c :
         {Case{DropFileFormat::kDoor32Sys, Door32("2", "-1"), true, ""},
          Case{DropFileFormat::kDoor32Sys, Door32("2", "0"), false, ""},
          Case{DropFileFormat::kDoor32Sys, Door32("0", "-1"), false, ""},
          Case{DropFileFormat::kDoor32Sys, Door32("2", "7"), false, ""},
          Case{DropFileFormat::kDoorSys, DoorSys("COM1:", "GR", "25"), true, "COM1:"},
          Case{DropFileFormat::kDoorSys, DoorSys("COM0:", "GR", "25"), false, ""}}) {
        const auto file = ParseDropFile(c.format, c.text, error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->needs_caller_on_standard_io, c.needs_caller) << c.text.substr(0, 8);
        EXPECT_EQ(file->serial_port, c.serial_port);
    }
    const std::string synchronet =
        Lines({"2", "5", "115200", "Synchronet BBS for Linux Version 3.22", "1", "n", "a", "1", "1",
               "1", "1"});
    EXPECT_TRUE(WrittenBySynchronet(*ParseDropFile(DropFileFormat::kDoor32Sys, synchronet, error)));
    EXPECT_FALSE(
        WrittenBySynchronet(*ParseDropFile(DropFileFormat::kDoor32Sys, Door32("2", "5"), error)));
}

TEST(DoorArguments, DropFileFromTheCommandLineOrTheEnvironment) {
    std::string error;
    const std::string file[] = {"/bbs/DOOR32.SYS"};
    // The second argument stands for the path from the environment and is used when the command
    // line names no file; null means that it is not set.
    EXPECT_EQ(ParseDoorArguments(file, nullptr, error)->drop_file_path, "/bbs/DOOR32.SYS");
    EXPECT_EQ(ParseDoorArguments({}, "/n/BBSDEV.DRP", error)->drop_file_path, "/n/BBSDEV.DRP");
    // With --telnet no drop file is needed, so an empty path is valid here, while the same call
    // without the option fails below.
    const std::string telnet[] = {"--telnet"};
    const auto options = ParseDoorArguments(telnet, nullptr, error);
    ASSERT_TRUE(options);
    EXPECT_TRUE(options->telnet);
    EXPECT_TRUE(options->drop_file_path.empty());
    EXPECT_FALSE(ParseDoorArguments({}, nullptr, error));
    EXPECT_EQ(error, "needs the board's drop file, or --telnet");
    // Two files are refused rather than one of them being picked.
    const std::string two[] = {"a/DOOR.SYS", "b/DOOR.SYS"};
    EXPECT_FALSE(ParseDoorArguments(two, nullptr, error));
    const std::string unknown[] = {"--listen"};
    EXPECT_FALSE(ParseDoorArguments(unknown, nullptr, error));
    EXPECT_EQ(error, "unknown option --listen");
}

TEST(DoorArguments, HoldTakesSecondsFromZeroToAnHour) {
    std::string error;
    EXPECT_EQ(ParseDoorArguments(std::vector<std::string>{"D.SYS"}, nullptr, error)->hold_s, 0);
    // The value is the argument after --hold, so "30" must not be taken for the drop file's path.
    const std::vector<std::string> hold = {"--hold", "30", "/bbs/DOOR32.SYS"};
    const auto options = ParseDoorArguments(hold, nullptr, error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->hold_s, 30);
    EXPECT_EQ(options->drop_file_path, "/bbs/DOOR32.SYS");
    // The first element spells out its type because the bare lists after it give the loop none to
    // deduce. The rows are a missing value, one below 0, one just above the 3600 seconds of an
    // hour, a number with text behind it and an empty value.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"D.SYS", "--hold"},
                                                {"--hold", "-1", "D.SYS"},
                                                {"--hold", "3601", "D.SYS"},
                                                {"--hold", "5s", "D.SYS"},
                                                {"--hold", "", "D.SYS"}}) {
        // Every row has at least two elements; the second is the bad value, or the option itself
        // where the value is missing.
        SCOPED_TRACE(bad[1]);
        EXPECT_FALSE(ParseDoorArguments(bad, nullptr, error));
        EXPECT_NE(error.find("--hold"), std::string::npos);
    }
}

}  // namespace
}  // namespace door
