#pragma once
// The drop files a bulletin board writes for a door: who the caller is and how the door
// reaches them. Three formats are read, told apart by the file's name: DOOR32.SYS,
// DOOR.SYS and BBSDEV.DRP. Parsing is pure: text in, facts or one line of why not out.

#include <optional>
#include <string>
#include <string_view>

namespace door {

enum class DropFileFormat { kDoor32Sys, kDoorSys, kBbsDevDrp };

// The format a drop file's name (any directory, any letter case) says it has.
std::optional<DropFileFormat> DropFileFormatForName(std::string_view path);

// How the caller is connected to the door.
enum class CallerLinkKind {
    kStandardIo,  // standard input and output: a pty, or pipes the board reads
    kSocket,      // an inherited socket that carries the board's telnet session
};

struct DropFile {
    DropFileFormat format = DropFileFormat::kDoor32Sys;
    CallerLinkKind link = CallerLinkKind::kStandardIo;
    int socket_handle = -1;  // for kSocket
    // The file names a caller but no socket handle (DOOR32.SYS comm type 2 with handle -1,
    // as ENiGMA½ always writes it) or a serial port (DOOR.SYS COMn:, as ENiGMA½ always
    // writes it): standard input and output are the caller only if they are a terminal
    // or a socket.
    bool needs_caller_on_standard_io = false;
    std::string serial_port;  // "COM1:" where the file names one
    std::string board;        // the board's software, where the file says (DOOR32.SYS line 4)
    bool ansi = true;         // the caller's terminal takes ANSI sequences
    int columns = 0;          // 0: the file does not say
    int rows = 0;
    bool utf8 = false;  // the caller's terminal wants UTF-8, not CP437
};

// Synchronet wrote the file (its DOOR32.SYS names it on line 4).
bool WrittenBySynchronet(const DropFile& drop);

// Parses `text` (LF or CR LF lines, an optional UTF-8 byte-order mark) as `format`; null
// with a one-line `error` for a file the door cannot work from.
std::optional<DropFile> ParseDropFile(DropFileFormat format, std::string_view text,
                                      std::string& error);

}  // namespace door
