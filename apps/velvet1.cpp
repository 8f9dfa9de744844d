// velvet1: the show in the user's terminal, in real time.

#include "process/runner.h"
#include "show/program.h"
#include "terminal/terminal_program.h"

int main(int argc, char** argv) {
    terminal::TerminalProgram program;
    return process::RunProgram(argc, argv, program, show::RunVelvet1);
}
