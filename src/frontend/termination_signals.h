#pragma once
// SIGINT, SIGTERM and SIGHUP end the show through the machine's orderly path (music
// stopped, exit hooks run, outputs cleaned up) instead of killing the process mid-frame.
// One object at a time; the previous handlers come back when it goes.

#include <csignal>

#include "pc/machine.h"

namespace frontend {

class TerminationSignals {
  public:
    explicit TerminationSignals(pc::Machine& machine);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The signal that asked for the end, or 0.
    int received_signal() const;

  private:
    struct sigaction saved_int_ {
    }, saved_term_{}, saved_hup_{};
};

}  // namespace frontend
