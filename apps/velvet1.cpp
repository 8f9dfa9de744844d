// velvet1: the show in the user's terminal, in real time.

#include "frontend/process/program_info.h"
#include "frontend/process/runner.h"
#include "frontend/terminal/terminal_program.h"

int main(int argc, char** argv) {
    frontend::AnswerHelpOrVersion(argc, argv, frontend::kVelvet1Info);
    frontend::TerminalProgram program;
    return frontend::RunProgram("velvet1", argc, argv, program);
}
