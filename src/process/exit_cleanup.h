#pragma once
// What the process must not leave behind when a signal ends it: the hidden files and
// directories its outputs are staged in, and the children (ffmpeg) that write them. A
// signal handler goes through them before the process ends, so they are kept in fixed
// slots, one table for the process as the signal table is, and removed without
// allocating.

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <thread>
#include <utility>

namespace process {

// One registered leftover for as long as it lives; forgets it when it goes.
class ExitCleanup {
  public:
    enum class Kind { kFile, kDirectory, kChild };

    ExitCleanup() = default;
    static ExitCleanup file(const std::string& path) { return ExitCleanup(Kind::kFile, path, 0); }
    static ExitCleanup directory(const std::string& path) {
        return ExitCleanup(Kind::kDirectory, path, 0);
    }
    static ExitCleanup child(pid_t pid) { return ExitCleanup(Kind::kChild, {}, pid); }
    ~ExitCleanup() { release(); }
    ExitCleanup(ExitCleanup&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
    ExitCleanup& operator=(ExitCleanup&& other) noexcept;
    ExitCleanup(const ExitCleanup&) = delete;
    ExitCleanup& operator=(const ExitCleanup&) = delete;

    // Nothing to clean any more (the file was put under its name, the child reaped).
    void release();

    // From a signal handler, async-signal-safe: kills and reaps the children, then removes
    // the files and directories. Each slot is cleaned once.
    static void run_now();

  private:
    ExitCleanup(Kind kind, const std::string& path, pid_t pid);
    int slot_ = -1;
};

// Holds every signal off this thread while it lives: what makes a leftover and registers
// it does so under one, so no handler runs in between. (The process's other threads hold
// them always, or the handler could run there.)
class SignalsHeld {
  public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    // The mask from before, for a child that is to start with it.
    const sigset_t& previous() const { return previous_; }

  private:
    sigset_t previous_;
};

// A thread of the process's own that starts with every signal held, as the threads must:
// one that held them only once it ran could take a signal meanwhile, while the main
// thread holds it to make and register a leftover.
template <typename Body>
std::thread StartWithSignalsHeld(Body&& body) {
    const SignalsHeld held;
    return std::thread(std::forward<Body>(body));
}

}  // namespace process
