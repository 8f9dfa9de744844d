// velvet1: the show in the user's terminal, in real time.

#include "process/program_info.h"
#include "process/runner.h"
#include "terminal/terminal_program.h"

int main(int argc, char** argv) {
    frontend::AnswerHelpOrVersion(argc, argv, frontend::kVelvet1Info);
    frontend::TerminalProgram program;
    return frontend::RunProgram("velvet1", argc, argv, program);
}
