#pragma once
// The process's one table of signal actions, for all four programs:
// - SIGINT, SIGTERM, SIGHUP and SIGQUIT ask the machine to end the show through its
//   orderly path (music stopped, exit hooks run, outputs dropped); a second one, or one
//   that comes with no show running, restores and ends the process at once;
// - every other signal whose default action ends or dumps the process restores what the
//   program took (through the one EmergencyRestore set) and then ends the process with
//   that signal's own status;
// - SIGPIPE and SIGXFSZ are ignored, so a failed write says why instead of killing us;
// - job-control signals (SIGTSTP, SIGCONT, SIGWINCH) are collected for a subscriber.
// Signals the parent left ignored (nohup, a background job) stay ignored.

#include <signal.h>

#include <array>
#include <atomic>

#include "pc/machine.h"

namespace process {

// What a handler gives back before the process ends by a signal: async-signal-safe only.
class EmergencyRestore {
  public:
    virtual ~EmergencyRestore() = default;
    virtual void restore_now() = 0;
};

// Job-control signals that came since the last look, for the main flow to act on.
struct JobEvents {
    bool suspend = false;  // SIGTSTP
    bool resumed = false;  // SIGCONT
    bool resized = false;  // SIGWINCH
};

class ProcessSignals {
  public:
    // Installs the table; one object at a time. The previous actions come back when it goes.
    ProcessSignals();
    ~ProcessSignals();
    ProcessSignals(const ProcessSignals&) = delete;
    ProcessSignals& operator=(const ProcessSignals&) = delete;

    // Where termination requests go; null: none (a termination signal ends at once).
    void set_machine(pc::Machine* machine);
    // What must be given back from a handler; null: nothing.
    void set_restore(EmergencyRestore* restore);

    // Job-control signals are caught from now on (and left to their defaults after).
    void catch_job_control(bool on);
    // Takes the job-control signals that came, and empties the wake-up pipe.
    JobEvents take_job_events();
    // Readable once a signal for the main flow came (a job-control or a termination
    // signal), until take_job_events(): a sleep watching it ends at once.
    int wake_fd() const { return wake_read_fd_; }

    // Stops the whole process group as SIGTSTP does by default, so the shell sees the job
    // stop whatever wraps the program; returns once the job is continued.
    void stop_job();

    // The first termination signal that came, or 0.
    int termination_signal() const;

    // Ends the process with `signal`'s own status, as if it had not been caught.
    [[noreturn]] static void end_by_signal(int signal);

    // The signals ending or dumping a process by default, SIGKILL and SIGSTOP aside.
    static bool terminates_by_default(int signal);

  private:
    std::array<struct sigaction, NSIG> previous_{};
    std::array<bool, NSIG> installed_{};
    bool catching_job_control_ = false;
    int wake_read_fd_ = -1;
    int wake_write_fd_ = -1;
};

}  // namespace process
