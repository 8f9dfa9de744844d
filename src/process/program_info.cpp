/*
 * Answers a lone --help or --version, and puts error messages on standard error.
 * AnswerHelpOrVersion gets its text from HelpOrVersionText, which calls the program's own help
 * function or VersionText; it then either returns with nothing printed or ends the process. A
 * failed write of that text goes through ReportError, which escapes the message with PrintableText
 * before printing it.
 */
#include "process/program_info.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velvet_version.h"

namespace process {
namespace {

std::string TerminalShowHelp(std::string_view name) {
    return "Usage: " + std::string(name) + R"( [/#]
Shows the 1996 DOS advertisement for the dial-up board "Velvet Circuits" in this
terminal: 80x25 colour text animated through the VGA palette, with its FM song on the
default sound device. The show lasts about 75 seconds; its closing line stays on
screen, with the prompt under it.

The terminal must be at least 80x25. Ctrl-C and Ctrl-\ are the PC's break keys and do
nothing. To stop the show early, press the suspend key (Ctrl-Z), then type kill %1.

As on DOS, the show takes no options and ignores its parameters, except a last
parameter /#, which prints the music player's identification line first.
--help and --version are answered only as the sole parameter.
)";
}

std::string WindowShowHelp(std::string_view name) {
    return "Usage: " + std::string(name) + R"( [/#]
Shows the 1996 DOS advertisement for the dial-up board "Velvet Circuits" in a window
drawn like a VGA text screen (720x400 pixels shown at 4:3), with its FM song on the
default sound device. The show lasts about 75 seconds. Alt+Enter switches to full
screen and back; closing the window ends the show. Once the show is over, the window
keeps its last screen until you close it or press a key.

As on DOS, the show takes no options and ignores its parameters, except a last
parameter /#, which prints the music player's identification line first.
--help and --version are answered only as the sole parameter.
)";
}

}  // namespace

// The help function is handed the name stored beside it, so the usage line and the prefix of error
// messages agree.
const ProgramInfo kVelvet1Info = {"velvet1", TerminalShowHelp, "VELVET1_TERMINAL_REPORT"};
const ProgramInfo kVelvet1VgaInfo = {"velvet1-vga", WindowShowHelp, "VELVET1_WINDOW_REPORT"};

std::string VersionText(std::string_view program_name) {
    return std::string(program_name) + " " + kVelvetVersion +
           "\nFree software under the MIT licence; the VGA font's glyphs under CC-BY-SA-4.0.\n";
}

std::optional<std::string> HelpOrVersionText(int argc, const char* const* argv,
                                             const ProgramInfo& program) {
    // argc counts the program's own name too, so 2 means exactly one parameter: "--help /#" gives
    // 3 and gets no answer here.
    if (argc != 2) return std::nullopt;
    const std::string_view arg = argv[1];
    if (arg == "--help") return program.help(program.name);
    if (arg == "--version") return VersionText(program.name);
    return std::nullopt;
}

void AnswerHelpOrVersion(int argc, const char* const* argv, const ProgramInfo& program) {
    const std::optional<std::string> text = HelpOrVersionText(argc, argv, program);
    if (!text) return;
    // A help that could not be written (a full disk, say) is no success.
    if (std::fwrite(text->data(), 1, text->size(), stdout) != text->size() ||
        std::fflush(stdout) != 0) {
        // strerror reads errno while the argument is built, before ReportError's own write can
        // change it.
        ReportError(program,
                    std::string("cannot write to standard output: ") + std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
}

std::string PrintableText(std::string_view text) {
    std::string printable;
    printable.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+0080..U+009F in UTF-8: C1 controls, which some terminals obey as ESC [ etc.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // Bytes from 0x80 up pass here unless they begin a C1 control, which keeps other UTF-8
        // characters whole; 0x7F is DEL, a control character above the printable ASCII range.
        if (byte >= 0x20 && byte != 0x7F && !c1) {
            printable += text[i];
            continue;
        }
        const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : byte;
        switch (code) {
            case '\n':
                printable += "\\n";
                break;
            case '\t':
                printable += "\\t";
                break;
            case '\r':
                printable += "\\r";
                break;
            default: {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, c1 ? "\\u%04X" : "\\x%02X", code);
                printable += escaped;
            }
        }
    }
    return printable;
}

void ReportError(const ProgramInfo& program, std::string_view message) {
    // A program without a name here is one whose log names it already.
    const std::string prefix = program.name.empty() ? "" : std::string(program.name) + ": ";
    // The closing newline is added after the escaping, or it would be printed as a visible \n.
    const std::string line = prefix + PrintableText(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace process
