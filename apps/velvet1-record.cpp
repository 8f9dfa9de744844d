// velvet1-record: the show on a virtual clock, as fast as the machine allows, recorded to
// files.

#include "process/program_info.h"
#include "process/runner.h"
#include "record/record_program.h"

int main(int argc, char** argv) {
    frontend::AnswerHelpOrVersion(argc, argv, frontend::kVelvet1RecordInfo);
    frontend::RecordProgram program;
    return frontend::RunProgram("velvet1-record", argc, argv, program);
}
