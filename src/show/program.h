#pragma once
// The program as it ran on the PC: its modules' start-up in order, then the show.

#include "pc/machine.h"

namespace show {

// Runs start-up, the show and the run time's exit on `machine`; returns the exit code.
int RunVelvet1(pc::Machine& machine);

}  // namespace show
