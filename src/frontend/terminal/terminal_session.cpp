/*
 * Holds the terminal's descriptors, saved settings and signal handlers in one object. The
 * constructor saves the settings, EnterRawMode derives the raw ones from them, and RestoreMode
 * puts them back. Installed handlers find the session through g_active_session: job signals only
 * leave flags for TakeEvents, while a fatal signal or a second termination signal writes the
 * prepared bytes and resets the terminal on the spot. Read and Write share lost_, and once it is
 * set neither transfers anything more.
 */
#include "frontend/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace frontend {

namespace {

// Signal handlers reach their session through this one pointer: signals belong to the
// process, so only one session may hold the terminal at a time.
std::atomic<TerminalSession*> g_active_session{nullptr};

void OnSignal(int signal) {
    // The handler may interrupt code between a failed call and its look at errno, so the value is
    // put back.
    const int saved_errno = errno;
    if (TerminalSession* session = g_active_session.load()) session->HandleSignal(signal);
    errno = saved_errno;
}

// Installing and removing walk the same three lists, so a signal added to one is also restored. A
// new job signal needs its own branch in HandleSignal as well.
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

bool IsOneOf(int signal, const int* begin, const int* end) {
    for (const int* s = begin; s != end; ++s)
        if (*s == signal) return true;
    return false;
}

// Runs in signal handlers, so it uses nothing but write(). Any error except an interruption ends
// it, even a full buffer, because waiting could keep a dying process alive.
void WriteAllRaw(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::Open(std::string& error) {
    if (!::isatty(STDOUT_FILENO)) {
        error = "needs a terminal to show on, and standard output is not one";
        return nullptr;
    }
    if (g_active_session.load() != nullptr) {
        error = "the terminal is already in use by this process";
        return nullptr;
    }
    int input_fd = STDIN_FILENO;
    bool owns_input_fd = false;
    // With standard input redirected, keys and replies are read from the terminal behind standard
    // output, opened by name. Only that descriptor is ours to close; O_NOCTTY keeps it from
    // becoming the controlling terminal.
    if (!::isatty(STDIN_FILENO)) {
        const char* name = ::ttyname(STDOUT_FILENO);
        input_fd = name ? ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1;
        if (input_fd < 0) {
            error = "cannot read from the terminal: " + std::string(std::strerror(errno));
            return nullptr;
        }
        owns_input_fd = true;
    }
    return std::unique_ptr<TerminalSession>(
        new TerminalSession(STDOUT_FILENO, input_fd, owns_input_fd));
}

TerminalSession::TerminalSession(int output_fd, int input_fd, bool owns_input_fd)
    : output_fd_(output_fd), input_fd_(input_fd), owns_input_fd_(owns_input_fd) {
    // If this fails, EnterRawMode does nothing, since there would be no settings to return to.
    have_saved_termios_ = ::tcgetattr(output_fd_, &saved_termios_) == 0;
}

TerminalSession::~TerminalSession() {
    // The settings go back first, while the handlers are still in place; with the default actions
    // back, a termination signal could end the process with the terminal still raw.
    RestoreMode();
    RemoveSignalHandlers();
    if (owns_input_fd_) ::close(input_fd_);
}

// A reported size of zero counts as unknown. On failure the arguments keep their values, so a
// caller's last known size survives.
bool TerminalSession::Size(int& columns, int& rows) const {
    winsize size{};
    if (::ioctl(output_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

void TerminalSession::EnterRawMode() {
    if (!have_saved_termios_ || lost_) return;
    // Starting from the saved settings, not the current ones, gives the same result on every call,
    // even after a shell has changed the modes.
    termios raw = saved_termios_;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // Without output processing a line feed no longer returns to column 1, so whatever is written
    // in raw mode must send its own carriage return.
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Reads return at once with what there is; poll() does the waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // Unread input is dropped with the switch. raw_ is set only on success, so RestoreMode never
    // undoes a change that did not happen.
    if (::tcsetattr(output_fd_, TCSAFLUSH, &raw) == 0) raw_ = true;
}

void TerminalSession::RestoreMode() {
    if (!raw_) return;
    raw_ = false;
    ::tcsetattr(output_fd_, TCSAFLUSH, &saved_termios_);
}

// Looks at the saved settings because the raw ones have ISIG off. With suspend on Ctrl-Z the
// result is 26; with the character disabled it is -1.
int TerminalSession::suspend_byte() const {
    if (!have_saved_termios_ || (saved_termios_.c_lflag & ISIG) == 0) return -1;
    const cc_t byte = saved_termios_.c_cc[VSUSP];
    return byte == _POSIX_VDISABLE ? -1 : byte;
}

void TerminalSession::InstallSignalHandlers(std::function<void(int)> on_termination) {
    if (handlers_installed_) return;
    on_termination_ = std::move(on_termination);
    // The callback and the pointer are in place before the first sigaction, because a signal may
    // arrive right after it. RemoveSignalHandlers goes the other way and clears the pointer last.
    g_active_session.store(this);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    auto install = [&](int signal) { ::sigaction(signal, &action, &previous_actions_[signal]); };
    for (int signal : kTerminationSignals) install(signal);
    for (int signal : kFatalSignals) install(signal);
    for (int signal : kJobSignals) install(signal);
    handlers_installed_ = true;
}

void TerminalSession::RemoveSignalHandlers() {
    if (!handlers_installed_) return;
    auto restore = [&](int signal) { ::sigaction(signal, &previous_actions_[signal], nullptr); };
    for (int signal : kTerminationSignals) restore(signal);
    for (int signal : kFatalSignals) restore(signal);
    for (int signal : kJobSignals) restore(signal);
    g_active_session.store(nullptr);
    handlers_installed_ = false;
}

// Runs in signal context, so the ordinary cases do no more than set atomics or call the callback.
// A second termination signal exits with 128 plus its number, for example 143 for SIGTERM.
void TerminalSession::HandleSignal(int signal) {
    if (IsOneOf(signal, std::begin(kTerminationSignals), std::end(kTerminationSignals))) {
        if (termination_seen_.exchange(true)) {
            // Asked twice: the show did not get to unwind, so end here.
            EmergencyRestore();
            ::_exit(128 + signal);
        }
        if (on_termination_) on_termination_(signal);
    } else if (IsOneOf(signal, std::begin(kFatalSignals), std::end(kFatalSignals))) {
        // After the terminal is restored, the default action is set and the signal raised again,
        // so the process ends with the true signal status. The signal is blocked inside its own
        // handler, so the raised one takes effect when this returns.
        EmergencyRestore();
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    } else if (signal == SIGTSTP) {
        // Only flagged, so that the main flow can hand the screen back before the process stops.
        suspend_.store(true);
    } else if (signal == SIGCONT) {
        resumed_.store(true);
    } else if (signal == SIGWINCH) {
        resized_.store(true);
    }
}

SessionEvents TerminalSession::TakeEvents() {
    // Each flag is read and cleared in one step: a signal landing just after is kept for the next
    // call, and several of one kind in between count as one.
    SessionEvents events;
    events.suspend = suspend_.exchange(false);
    events.resumed = resumed_.exchange(false);
    events.resized = resized_.exchange(false);
    return events;
}

void TerminalSession::SetEmergencyBytes(std::string_view bytes) {
    // Length 0 first, so a handler never sees a half-written buffer as whole.
    emergency_length_.store(0);
    // Bytes beyond the capacity of 2048 are cut off.
    const size_t length = std::min(bytes.size(), kEmergencyCapacity);
    std::memcpy(emergency_bytes_.data(), bytes.data(), length);
    emergency_length_.store(length);
}

void TerminalSession::EmergencyRestore() {
    if (!lost_) WriteAllRaw(output_fd_, emergency_bytes_.data(), emergency_length_.load());
    // The settings change with TCSANOW, which does not wait for output to drain and so cannot hang
    // on a stalled terminal. Unread input is then dropped separately.
    if (raw_ && have_saved_termios_) {
        ::tcsetattr(output_fd_, TCSANOW, &saved_termios_);
        ::tcflush(output_fd_, TCIFLUSH);
    }
}

void TerminalSession::Write(std::string_view bytes) {
    const char* data = bytes.data();
    size_t length = bytes.size();
    while (length > 0 && !lost_) {
        const ssize_t written = ::write(output_fd_, data, length);
        if (written > 0) {
            data += written;
            length -= static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking terminal with a full buffer is not lost: wait up to 100 ms for room,
            // then try again.
            pollfd ready{output_fd_, POLLOUT, 0};
            ::poll(&ready, 1, 100);
        } else {
            lost_ = true;
        }
    }
}

void TerminalSession::Read(std::string& into, int wait_ms) {
    if (lost_) return;
    pollfd ready{input_fd_, POLLIN, 0};
    // A timeout and an interrupted poll both return with the string unchanged. One call reads at
    // most 512 bytes; the rest waits for the next.
    const int count = ::poll(&ready, 1, wait_ms);
    if (count <= 0) return;
    // A hung-up terminal reports itself in the poll, readable or not.
    if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        lost_ = true;
        return;
    }
    if ((ready.revents & POLLIN) == 0) return;
    char buffer[512];
    const ssize_t got = ::read(input_fd_, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
        lost_ = true;
    }
    // A raw-mode read of nothing without a hang-up is input flushed under us, not a
    // lost terminal.
}

void TerminalSession::StopProcess() {
    // Our own handler would only set a flag, so the default action is put in place for the raise.
    // The process stops there, and the handler comes back once it is continued.
    struct sigaction stop_default {};
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &stop_default, &ours);
    ::raise(SIGTSTP);
    ::sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace frontend
