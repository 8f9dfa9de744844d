// velvet1-door: the show for a bulletin board's caller, in their own terminal.

#include "door/door_program.h"
#include "process/program_info.h"
#include "process/runner.h"

int main(int argc, char** argv) {
    frontend::AnswerHelpOrVersion(argc, argv, frontend::kVelvet1DoorInfo);
    frontend::DoorProgram program;
    return frontend::RunProgram("velvet1-door", argc, argv, program);
}
