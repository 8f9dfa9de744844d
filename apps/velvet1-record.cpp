// velvet1-record: the show on a virtual clock, as fast as the machine allows, recorded to
// files.

#include "process/runner.h"
#include "record/record_program.h"
#include "show/program.h"

int main(int argc, char** argv) {
    record::RecordProgram program;
    return process::RunProgram(argc, argv, program, show::RunVelvet1);
}
