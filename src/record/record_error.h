#pragma once
// A recording output that cannot be finished: one line for the user, with the path and
// the reason. The same error as every other output's.

#include "process/staged_output.h"

namespace record {

using RecordError = process::OutputError;

// What the command line asked for cannot be had, as found once the show has run (a
// snapshot after its end): the recorder's usage status, and no output kept.
struct RecordUsageError : RecordError {
    using RecordError::RecordError;
};

}  // namespace record
