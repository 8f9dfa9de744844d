// velvet1-vga: the show in a window that looks like a VGA text screen.

#include "process/runner.h"
#include "show/program.h"
#include "window/window_program.h"

int main(int argc, char** argv) {
    window::WindowProgram program;
    return process::RunProgram(argc, argv, program, show::RunVelvet1);
}
