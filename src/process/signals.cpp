#include "process/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "process/exit_cleanup.h"

namespace process {

namespace {

// Signals belong to the process, so their handlers reach the one table's state here.
struct HandlerState {
    std::atomic<pc::Machine*> machine{nullptr};
    std::atomic<EmergencyRestore*> restore{nullptr};
    std::atomic<int> termination{0};
    std::atomic<bool> suspend{false};
    std::atomic<bool> resumed{false};
    std::atomic<bool> resized{false};
    std::atomic<int> wake_fd{-1};    // the wake-up pipe's writing end
    std::atomic<bool> woken{false};  // a byte may be in the pipe
};
HandlerState g_state;

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// How long a stop may take to arrive before the job is taken as not stoppable (a process
// group without a shell to continue it discards SIGTSTP).
constexpr int kStopWaitSteps = 100;
constexpr long kStopWaitStepNs = 2'000'000;

template <size_t N>
bool IsOneOf(int signal, const int (&signals)[N]) {
    for (int s : signals)
        if (s == signal) return true;
    return false;
}

// A byte in the pipe ends the main flow's sleep even where the signal came just before it
// began; a full pipe already says so.
void WakeMainFlow() {
    const int fd = g_state.wake_fd.load();
    if (fd < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    // After the byte: a look that finds the flag finds the byte too, so none stays unread.
    g_state.woken.store(true);
}

void RestoreOnce() {
    if (EmergencyRestore* restore = g_state.restore.exchange(nullptr)) restore->restore_now();
}

void OnSignal(int signal) {
    const int saved_errno = errno;
    if (IsOneOf(signal, kTerminationSignals)) {
        // The signal is taken before the machine is looked at: the runner lets go of the
        // machine before it reads the signal, so one of the two always sees it.
        int none = 0;
        if (g_state.termination.compare_exchange_strong(none, signal)) {
            if (pc::Machine* machine = g_state.machine.load()) {
                machine->request_termination(signal);
                WakeMainFlow();
                errno = saved_errno;
                return;
            }
        }
        // Asked twice, or with no show to end: the show does not get to unwind.
    } else if (IsOneOf(signal, kJobSignals)) {
        std::atomic<bool>& event = signal == SIGTSTP   ? g_state.suspend
                                   : signal == SIGCONT ? g_state.resumed
                                                       : g_state.resized;
        event.store(true);
        WakeMainFlow();
        errno = saved_errno;
        return;
    }
    RestoreOnce();
    ExitCleanup::run_now();
    ProcessSignals::end_by_signal(signal);
}

bool Install(int signal, void (*handler)(int), struct sigaction& previous) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return false;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(signal, &action, &previous) == 0;
}

}  // namespace

bool ProcessSignals::terminates_by_default(int signal) {
    switch (signal) {
        case SIGKILL:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGCONT:
        case SIGCHLD:
        case SIGURG:
        case SIGWINCH:
            return false;
        default:
            // The C library keeps the numbers between the classic set and SIGRTMIN.
            return signal > 0 && (signal < 32 || (signal >= SIGRTMIN && signal <= SIGRTMAX));
    }
}

ProcessSignals::ProcessSignals() {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wake_read_fd_ = pipe_fds[0];
        wake_write_fd_ = pipe_fds[1];
    }
    g_state.wake_fd.store(wake_write_fd_);
    g_state.woken.store(false);
    g_state.termination.store(0);
    g_state.suspend.store(false);
    g_state.resumed.store(false);
    g_state.resized.store(false);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (IsOneOf(signal, kIgnoredSignals)) {
            installed_[signal] = Install(signal, SIG_IGN, previous_[signal]);
        } else if (terminates_by_default(signal)) {
            installed_[signal] = Install(signal, OnSignal, previous_[signal]);
        }
    }
}

ProcessSignals::~ProcessSignals() {
    catch_job_control(false);
    for (int signal = 1; signal < NSIG; ++signal)
        if (installed_[signal]) sigaction(signal, &previous_[signal], nullptr);
    g_state.machine.store(nullptr);
    g_state.restore.store(nullptr);
    g_state.wake_fd.store(-1);
    if (wake_read_fd_ >= 0) close(wake_read_fd_);
    if (wake_write_fd_ >= 0) close(wake_write_fd_);
}

void ProcessSignals::set_machine(pc::Machine* machine) {
    g_state.machine.store(machine);
}

void ProcessSignals::set_restore(EmergencyRestore* restore) {
    g_state.restore.store(restore);
}

void ProcessSignals::catch_job_control(bool on) {
    if (on == catching_job_control_) return;
    catching_job_control_ = on;
    for (int signal : kJobSignals) {
        if (on) {
            installed_[signal] = Install(signal, OnSignal, previous_[signal]);
        } else if (installed_[signal]) {
            sigaction(signal, &previous_[signal], nullptr);
            installed_[signal] = false;
        }
    }
}

JobEvents ProcessSignals::take_job_events() {
    // Emptied before the flags are read: a signal after this leaves its byte for the next
    // look. Most looks come with no signal, and cost no read.
    std::array<char, 64> drained;
    if (g_state.woken.exchange(false))
        while (wake_read_fd_ >= 0 && read(wake_read_fd_, drained.data(), drained.size()) > 0) {
        }
    JobEvents events;
    events.suspend = g_state.suspend.exchange(false);
    events.resumed = g_state.resumed.exchange(false);
    events.resized = g_state.resized.exchange(false);
    return events;
}

void ProcessSignals::stop_job() {
    struct sigaction stop_default {};
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop_default, &ours);
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop_signal, nullptr);
    g_state.resumed.store(false);
    // The whole group, as full-screen programs do: a wrapper (time, a script) stops with
    // us, so its shell sees the job stop and shows the prompt.
    kill(0, SIGTSTP);
    for (int step = 0; step < kStopWaitSteps && !g_state.resumed.load(); ++step) {
        timespec pause{0, kStopWaitStepNs};
        nanosleep(&pause, nullptr);
    }
    sigaction(SIGTSTP, &ours, nullptr);
}

int ProcessSignals::termination_signal() const {
    return g_state.termination.load();
}

void ProcessSignals::end_by_signal(int signal) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached for a signal that ends the process by default
}

}  // namespace process
