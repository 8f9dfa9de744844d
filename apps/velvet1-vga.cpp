// velvet1-vga: the show in a window that looks like a VGA text screen.

#include "frontend/process/runner.h"
#include "frontend/window/window_program.h"

int main(int argc, char** argv) {
    frontend::WindowProgram program;
    return frontend::RunProgram("velvet1-vga", argc, argv, program);
}
