#pragma once
// A recording output that cannot be finished: one line for the user, with the path and
// the reason. The same error as every other output's.

#include "process/staged_output.h"

namespace frontend {

using RecordError = OutputError;

}  // namespace frontend
