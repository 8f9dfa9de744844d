#pragma once
// Who each program is, in one place: its name (the start of every message), its --help,
// and the environment variable naming its report file. --help and --version are answered
// only when they are the sole parameter, before any terminal, display or sound is looked
// at; any other command line goes to the program unchanged, since the show's own
// parameters (the last one /#) must behave as on DOS.

#include <optional>
#include <string>
#include <string_view>

namespace process {

struct ProgramInfo {
    std::string_view name;
    std::string (*help)(std::string_view name);  // what --help prints
    // VELVET1_..._REPORT: the file that gets the run's figures at the end; empty: none.
    std::string_view report_variable;
    // The recorder reads options of its own: --version among them is a usage error
    // (for the show's programs, any other command line is the show's).
    bool takes_options = false;
};

extern const ProgramInfo kVelvet1Info;
extern const ProgramInfo kVelvet1VgaInfo;

// "velvet1 1.0.0" and the licence, one line each.
std::string VersionText(std::string_view program_name);

// The text a command line asks for, when it is a lone --help or --version.
std::optional<std::string> HelpOrVersionText(int argc, const char* const* argv,
                                             const ProgramInfo& program);

// Prints that text and ends the process, with exit code 0 (1 when standard output cannot
// take it); returns when the command line asks for neither.
void AnswerHelpOrVersion(int argc, const char* const* argv, const ProgramInfo& program);

// A message for the terminal: control characters (in a file name, say) as C escapes, so
// they are seen and never act on the terminal.
std::string PrintableText(std::string_view text);

// "NAME: MESSAGE" on standard error, the message printable (MESSAGE alone where the
// name is empty).
void ReportError(const ProgramInfo& program, std::string_view message);

}  // namespace process
