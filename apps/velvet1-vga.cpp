// velvet1-vga: the show in a window that looks like a VGA text screen.

#include "process/program_info.h"
#include "process/runner.h"
#include "window/window_program.h"

int main(int argc, char** argv) {
    frontend::AnswerHelpOrVersion(argc, argv, frontend::kVelvet1VgaInfo);
    frontend::WindowProgram program;
    return frontend::RunProgram("velvet1-vga", argc, argv, program);
}
