#pragma once
// The user's terminal as a resource: its settings saved and put back, raw input without
// echo, and plain byte I/O. Whatever way the process goes, the terminal is given back: by
// the owner's normal path, and from the process's signal handlers (restore_now) with bytes
// prepared in advance. No write waits without a bound: output goes through a file
// description of our own in non-blocking mode (the shell's stays as it was), so a
// terminal that stops reading can neither stretch the show nor hold up a way out.

#include <termios.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "process/emergency_bytes.h"
#include "process/signals.h"

namespace terminal {

class TerminalSession final : public process::EmergencyRestore {
  public:
    // Opens the terminal that standard output shows; null with a one-line message when
    // standard output is no terminal. One session at a time per process.
    static std::unique_ptr<TerminalSession> open(std::string& error);
    // The terminal behind `fd` (a pty's slave side in tests), written and read there.
    static std::unique_ptr<TerminalSession> open_fd(int fd, std::string& error);
    ~TerminalSession() override;
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The window size in cells; false when the terminal does not tell.
    bool size(int& columns, int& rows) const;

    // No echo, no line editing, break and suspend keys arrive as bytes, no output
    // processing. The settings found the first time are the ones restored.
    void enter_raw_mode();
    // The settings found at start, with unread input dropped so no reply or key
    // typed during the show reaches the shell.
    void restore_mode();
    bool raw() const { return raw_; }

    // The byte that suspends the job in the user's own settings, or -1 when none does.
    int suspend_byte() const;
    // Whether this process's group is the terminal's foreground group: a job continued in
    // the background must not touch the terminal (the kernel would stop it again).
    bool in_foreground() const;

    // What a signal handler writes to the terminal before the process ends without its
    // owner; restore_now writes them and puts the settings back (async-signal-safe).
    void set_emergency_bytes(std::string_view bytes);
    void restore_now() override;

    // Writes what the terminal takes now, without waiting; the count written.
    size_t write_some(std::string_view bytes);
    // Writes everything, waiting up to timeout_ms in all; false where time ran out.
    bool write_within(std::string_view bytes, int timeout_ms);
    // Appends input that has arrived, waiting up to wait_ms for the first byte.
    void read(std::string& into, int wait_ms);
    // Appends input that has arrived, without waiting, where some is expected (a query's
    // answer): one read where it is there; the poll that tells a hang-up from nothing
    // yet only where it is not.
    void read_expected(std::string& into);
    // The terminal was closed (hangup, I/O error).
    bool lost() const { return lost_; }
    // Where input arrives, for a sleep that must end on a key.
    int input_fd() const { return input_fd_; }

  private:
    TerminalSession(int output_fd, bool owns_output_fd, int input_fd, bool owns_input_fd);

    int output_fd_;
    bool owns_output_fd_;
    int input_fd_;
    bool owns_input_fd_;
    termios saved_termios_{};
    bool have_saved_termios_ = false;
    bool raw_ = false;
    // Input comes from the terminal raw mode is set on, so its reads return at once.
    bool input_follows_mode_ = false;
    std::atomic<bool> raw_for_handler_{false};
    bool lost_ = false;
    process::EmergencyBytes<2048> emergency_bytes_;
};

}  // namespace terminal
