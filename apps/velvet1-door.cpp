// velvet1-door: the show for a bulletin board's caller, in their own terminal.

#include "door/door_program.h"
#include "process/runner.h"
#include "show/program.h"

int main(int argc, char** argv) {
    door::DoorProgram program;
    return process::RunProgram(argc, argv, program, show::RunVelvet1);
}
