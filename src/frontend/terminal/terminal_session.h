#pragma once
// The user's terminal as a resource: its settings saved and put back, raw input without
// echo, the signals that concern it, and plain byte I/O. Whatever way the process goes,
// the terminal is given back: by the owner's normal path, and from the signal handlers
// (fatal signals, a second termination signal) with bytes prepared in advance.

#include <signal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace frontend {

// Signals that reached the process since the last look, for the main flow to act on.
struct SessionEvents {
    bool suspend = false;  // SIGTSTP
    bool resumed = false;  // SIGCONT
    bool resized = false;  // SIGWINCH
};

class TerminalSession {
  public:
    // Opens the terminal that standard output shows; null with a one-line message when
    // standard output is no terminal. One session at a time per process.
    static std::unique_ptr<TerminalSession> Open(std::string& error);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The window size in cells; false when the terminal does not tell.
    bool Size(int& columns, int& rows) const;

    // No echo, no line editing, break and suspend keys arrive as bytes, no output
    // processing. The settings found the first time are the ones restored.
    void EnterRawMode();
    // The settings found at start, with unread input dropped so no reply or key
    // typed during the show reaches the shell.
    void RestoreMode();
    bool raw() const { return raw_; }

    // The byte that suspends the job in the user's own settings, or -1 when none does.
    int suspend_byte() const;

    // Termination signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) call `on_termination`, which
    // must be async-signal-safe; a second one ends the process at once, terminal restored.
    void InstallSignalHandlers(std::function<void(int)> on_termination);
    void RemoveSignalHandlers();
    SessionEvents TakeEvents();
    // What the handlers write to the terminal before the process ends without its owner.
    void SetEmergencyBytes(std::string_view bytes);

    // Writes everything unless the terminal has gone.
    void Write(std::string_view bytes);
    // Appends input that has arrived, waiting up to wait_ms for the first byte.
    void Read(std::string& into, int wait_ms);
    // The terminal was closed (hangup, I/O error).
    bool lost() const { return lost_; }

    // Stops the process as SIGTSTP does by default; returns once it is continued.
    void StopProcess();

    // Called by the process-wide signal handler.
    void HandleSignal(int signal);

  private:
    TerminalSession(int output_fd, int input_fd, bool owns_input_fd);
    void EmergencyRestore();

    static constexpr size_t kEmergencyCapacity = 2048;

    int output_fd_;
    int input_fd_;
    bool owns_input_fd_;
    termios saved_termios_{};
    bool have_saved_termios_ = false;
    bool raw_ = false;
    bool lost_ = false;
    bool handlers_installed_ = false;
    std::function<void(int)> on_termination_;
    std::atomic<bool> termination_seen_{false};
    std::atomic<bool> suspend_{false};
    std::atomic<bool> resumed_{false};
    std::atomic<bool> resized_{false};
    std::array<char, kEmergencyCapacity> emergency_bytes_{};
    std::atomic<size_t> emergency_length_{0};
    std::array<struct sigaction, NSIG> previous_actions_{};
};

}  // namespace frontend
