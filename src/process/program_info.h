#pragma once
// --help and --version for the three programs. They are answered only when they are the
// sole parameter, before any terminal, display or sound is looked at; any other command
// line goes to the program unchanged, since the show's own parameters (the last one /#)
// must behave as on DOS.

#include <optional>
#include <string>
#include <string_view>

namespace frontend {

struct ProgramInfo {
    std::string_view name;
    std::string (*help)();  // what --help prints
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

}  // namespace frontend
