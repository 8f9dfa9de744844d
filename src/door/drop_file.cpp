/*
 * Turns the text of a drop file into a DropFile, or refuses it with a one-line reason. The format
 * comes from the file's name through DropFileFormatForName(); ParseDropFile() then splits the text
 * into trimmed lines and hands them to that format's parser. Each parser checks the line count
 * before it indexes, and stops at the first value it cannot accept. The lines are views into the
 * caller's text, so whatever a DropFile keeps is copied.
 */
#include "door/drop_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

namespace door {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    // std::tolower() is undefined for a negative char, hence the cast.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Blank lines stay in the list, because the parsers find a value by its line number: "a\n\nb\n"
// gives "a", "" and "b", with no further line after the last newline.
std::vector<std::string_view> Lines(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(Trim(text.substr(0, end)));
        // At npos, end + 1 would wrap to 0 and the loop would never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Takes the whole text or nothing: "-1" gives -1, while "12a", "+5", an empty line or a number too
// large for int gives null.
std::optional<int> Integer(std::string_view text) {
    int value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

const char* FormatName(DropFileFormat format) {
    switch (format) {
        case DropFileFormat::kDoor32Sys:
            return "DOOR32.SYS";
        case DropFileFormat::kDoorSys:
            return "DOOR.SYS";
        case DropFileFormat::kBbsDevDrp:
            return "BBSDEV.DRP";
    }
    return "?";
}

// Must pass before a parser indexes lines, as the vector's operator[] checks no bounds. Longer
// files pass, and lines the parser does not read are ignored.
bool EnoughLines(DropFileFormat format, const std::vector<std::string_view>& lines, size_t needed,
                 std::string& error) {
    if (lines.size() >= needed) return true;
    error = std::string(FormatName(format)) + " has " + std::to_string(lines.size()) +
            " lines, needs at least " + std::to_string(needed);
    return false;
}

std::string BadLine(DropFileFormat format, int line, std::string_view what,
                    std::string_view value) {
    return std::string(FormatName(format)) + " line " + std::to_string(line) + ": " +
           std::string(what) + ", not \"" + std::string(value.substr(0, 40)) + "\"";
}

// Screen sizes a drop file gives: a plausible count, or 0 where it says nothing useful.
bool ScreenSize(DropFileFormat format, int line, std::string_view text, int& size,
                std::string& error) {
    const std::optional<int> value = Integer(text);
    if (!value || *value < 0 || *value > 1000) {
        error = BadLine(format, line, "a screen size from 0 to 1000", text);
        return false;
    }
    // Written only after the check, so a refused value leaves size as it was.
    size = *value;
    return true;
}

std::optional<DropFile> ParseDoor32(const std::vector<std::string_view>& lines,
                                    std::string& error) {
    constexpr auto kFormat = DropFileFormat::kDoor32Sys;
    if (!EnoughLines(kFormat, lines, 11, error)) return std::nullopt;
    DropFile file;
    file.format = kFormat;
    const std::optional<int> comm_type = Integer(lines[0]);
    if (!comm_type || *comm_type < 0 || *comm_type > 2) {
        error = BadLine(kFormat, 1, "the comm type 0, 1 or 2", lines[0]);
        return std::nullopt;
    }
    if (*comm_type == 1) {
        error =
            "DOOR32.SYS names a serial line (comm type 1); run the door on standard "
            "input/output or a socket";
        return std::nullopt;
    }
    // The handle must be a number even for comm type 0, where its value is then not used.
    const std::optional<int> handle = Integer(lines[1]);
    if (!handle) {
        error = BadLine(kFormat, 2, "the socket handle as a number", lines[1]);
        return std::nullopt;
    }
    // Boards fill the handle unevenly: none (0 or below) means standard input and output,
    // where a telnet caller needs them to be a terminal or a socket.
    if (*comm_type == 2 && *handle > 0) {
        // Type 2 with handle 7 ends up here; type 2 with -1 keeps kStandardIo and sets the flag
        // below instead.
        file.link = CallerLinkKind::kSocket;
        file.socket_handle = *handle;
    } else if (*comm_type == 2 && *handle < 0) {
        file.needs_caller_on_standard_io = true;
    }
    file.board = std::string(lines[3].substr(0, 80));
    const std::optional<int> emulation = Integer(lines[9]);
    if (!emulation || *emulation < 0) {
        error = BadLine(kFormat, 10, "the emulation as a number", lines[9]);
        return std::nullopt;
    }
    file.ansi = *emulation != 0;
    return file;
}

std::optional<DropFile> ParseDoorSys(const std::vector<std::string_view>& lines,
                                     std::string& error) {
    constexpr auto kFormat = DropFileFormat::kDoorSys;
    if (!EnoughLines(kFormat, lines, 21, error)) return std::nullopt;
    DropFile file;
    file.format = kFormat;
    const std::string port = Lower(lines[0]);
    // "com1:" is the shortest port accepted, at five characters. The colon has to be there before
    // the substr() calls below, which take their positions from it.
    if (port.size() < 5 || port.substr(0, 3) != "com" || port.find(':') == std::string::npos) {
        error = BadLine(kFormat, 1, "a port COMn:", lines[0]);
        return std::nullopt;
    }
    // COM0:SOCKET12 splits into number "0" and after "socket12"; COM1: splits into "1" and an
    // empty after.
    const std::string number = port.substr(3, port.find(':') - 3);
    const std::string after = port.substr(port.find(':') + 1);
    if (!Integer(number)) {
        error = BadLine(kFormat, 1, "a port COMn:", lines[0]);
        return std::nullopt;
    }
    // Only port 0 may carry a link after the colon. A serial port leaves this block with after
    // empty, so neither test on it below applies and the link stays kStandardIo.
    if (*Integer(number) != 0) {
        // A board that runs its doors on a pty may still name COM1: (ENiGMA½ always does).
        file.serial_port = std::string(lines[0].substr(0, 40));
        file.needs_caller_on_standard_io = true;
        if (!after.empty()) {
            error = BadLine(kFormat, 1, "a port COMn: alone, or COM0:SOCKETn", lines[0]);
            return std::nullopt;
        }
    }
    if (after.substr(0, 6) == "socket") {
        const std::optional<int> handle = Integer(after.substr(6));
        // SOCKET without digits gives null here, so it is refused and not taken for standard input
        // and output.
        if (!handle || *handle <= 0) {
            error = BadLine(kFormat, 1, "COM0:SOCKETn with a handle above 0", lines[0]);
            return std::nullopt;
        }
        file.link = CallerLinkKind::kSocket;
        file.socket_handle = *handle;
    } else if (!after.empty() && after != "stdio") {
        error = BadLine(kFormat, 1, "COM0:, COM0:STDIO or COM0:SOCKETn", lines[0]);
        return std::nullopt;
    }
    const std::string graphics = Lower(lines[19]);
    if (graphics != "gr" && graphics != "ng" && graphics != "7e") {
        error = BadLine(kFormat, 20, "GR, NG or 7E", lines[19]);
        return std::nullopt;
    }
    file.ansi = graphics == "gr";
    if (!ScreenSize(kFormat, 21, lines[20], file.rows, error)) return std::nullopt;
    return file;
}

std::optional<DropFile> ParseBbsDev(const std::vector<std::string_view>& lines,
                                    std::string& error) {
    constexpr auto kFormat = DropFileFormat::kBbsDevDrp;
    if (!EnoughLines(kFormat, lines, 12, error)) return std::nullopt;
    DropFile file;
    file.format = kFormat;
    const std::string comm = Lower(lines[1]);
    if (comm == "socket") {
        const std::optional<int> handle = Integer(lines[2]);
        if (!handle || *handle < 0) {
            error = BadLine(kFormat, 3, "the socket handle as a number", lines[2]);
            return std::nullopt;
        }
        if (*handle > 0) {
            file.link = CallerLinkKind::kSocket;
            file.socket_handle = *handle;
        }
    } else if (comm != "stdio" && comm != "local") {
        error = BadLine(kFormat, 2, "the comm type stdio, socket or local", lines[1]);
        return std::nullopt;
    }
    if (!ScreenSize(kFormat, 6, lines[5], file.columns, error) ||
        !ScreenSize(kFormat, 7, lines[6], file.rows, error))
        return std::nullopt;
    const std::string ansi = Lower(lines[7]);
    if (ansi != "y" && ansi != "n") {
        error = BadLine(kFormat, 8, "Y or N", lines[7]);
        return std::nullopt;
    }
    file.ansi = ansi == "y";
    std::string encoding = Lower(lines[11]);
    // Dashes go before the comparison, so "UTF-8" and "utf8" are the same. std::remove() only
    // moves the kept characters forward; erase() cuts off the rest.
    encoding.erase(std::remove(encoding.begin(), encoding.end(), '-'), encoding.end());
    if (encoding == "utf8") {
        file.utf8 = true;
    } else if (encoding != "ibm437" && encoding != "cp437" && !encoding.empty()) {
        error = BadLine(kFormat, 12, "the encoding IBM437 or UTF-8", lines[11]);
        return std::nullopt;
    }
    return file;
}

}  // namespace

bool WrittenBySynchronet(const DropFile& drop) {
    // With position 0, rfind() can match at the start alone, which makes this a prefix test. The
    // other two formats leave board empty, which gives false.
    return Lower(drop.board).rfind("synchronet", 0) == 0;
}

std::optional<DropFileFormat> DropFileFormatForName(std::string_view path) {
    const size_t slash = path.rfind('/');
    // The name must match in full, so "door.sys.bak" has no format.
    const std::string name = Lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (name == "door32.sys") return DropFileFormat::kDoor32Sys;
    if (name == "door.sys") return DropFileFormat::kDoorSys;
    if (name == "bbsdev.drp") return DropFileFormat::kBbsDevDrp;
    return std::nullopt;
}

std::optional<DropFile> ParseDropFile(DropFileFormat format, std::string_view text,
                                      std::string& error) {
    if (text.find('\0') != std::string_view::npos) {
        error = std::string(FormatName(format)) + " is not a text file";
        return std::nullopt;
    }
    const std::vector<std::string_view> lines = Lines(text);
    switch (format) {
        case DropFileFormat::kDoor32Sys:
            return ParseDoor32(lines, error);
        case DropFileFormat::kDoorSys:
            return ParseDoorSys(lines, error);
        case DropFileFormat::kBbsDevDrp:
            return ParseBbsDev(lines, error);
    }
    return std::nullopt;
}

}  // namespace door
