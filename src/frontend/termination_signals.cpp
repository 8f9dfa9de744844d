#include "frontend/termination_signals.h"

#include <atomic>

namespace frontend {

namespace {

// A signal handler reaches its machine only through a process-wide pointer; it is set for
// the lifetime of one TerminationSignals object.
std::atomic<pc::Machine*> g_signal_machine{nullptr};
std::atomic<int> g_received_signal{0};

void OnTerminationSignal(int signal) {
    g_received_signal.store(signal);
    if (pc::Machine* machine = g_signal_machine.load()) machine->request_termination(signal);
}

}  // namespace

TerminationSignals::TerminationSignals(pc::Machine& machine) {
    g_received_signal.store(0);
    g_signal_machine.store(&machine);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &saved_int_);
    sigaction(SIGTERM, &action, &saved_term_);
    sigaction(SIGHUP, &action, &saved_hup_);
}

TerminationSignals::~TerminationSignals() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGTERM, &saved_term_, nullptr);
    sigaction(SIGHUP, &saved_hup_, nullptr);
    g_signal_machine.store(nullptr);
}

int TerminationSignals::received_signal() const {
    return g_received_signal.load();
}

}  // namespace frontend
