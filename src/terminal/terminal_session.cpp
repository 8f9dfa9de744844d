#include "terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "process/write_all.h"

namespace terminal {

namespace {

// One session holds the terminal at a time: the process's signals restore it.
std::atomic<bool> g_session_open{false};

// Our own file description of the terminal `fd` shows, non-blocking; where the device
// cannot be opened by name, `fd` itself, whose writes then block as the shell left them.
int OpenOutput(int fd, bool& owned) {
    const char* name = ::ttyname(fd);
    const int own = name ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    owned = own >= 0;
    return owned ? own : fd;
}

}  // namespace

std::unique_ptr<TerminalSession> TerminalSession::open(std::string& error) {
    if (!::isatty(STDOUT_FILENO)) {
        error = "needs a terminal to show on, and standard output is not one";
        return nullptr;
    }
    if (g_session_open.exchange(true)) {
        error = "the terminal is already in use by this process";
        return nullptr;
    }
    int input_fd = STDIN_FILENO;
    bool owns_input_fd = false;
    bool owns_output_fd = false;
    const int output_fd = OpenOutput(STDOUT_FILENO, owns_output_fd);
    if (!::isatty(STDIN_FILENO)) {
        const char* name = ::ttyname(STDOUT_FILENO);
        input_fd = name ? ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1;
        if (input_fd < 0) {
            error = "cannot read from the terminal: " + std::string(std::strerror(errno));
            if (owns_output_fd) ::close(output_fd);
            g_session_open.store(false);
            return nullptr;
        }
        owns_input_fd = true;
    }
    return std::unique_ptr<TerminalSession>(
        new TerminalSession(output_fd, owns_output_fd, input_fd, owns_input_fd));
}

std::unique_ptr<TerminalSession> TerminalSession::open_fd(int fd, std::string& error) {
    if (!::isatty(fd)) {
        error = "not a terminal";
        return nullptr;
    }
    if (g_session_open.exchange(true)) {
        error = "the terminal is already in use by this process";
        return nullptr;
    }
    bool owns_output_fd = false;
    const int output_fd = OpenOutput(fd, owns_output_fd);
    return std::unique_ptr<TerminalSession>(
        new TerminalSession(output_fd, owns_output_fd, fd, false));
}

TerminalSession::TerminalSession(int output_fd, bool owns_output_fd, int input_fd,
                                 bool owns_input_fd)
    : output_fd_(output_fd),
      owns_output_fd_(owns_output_fd),
      input_fd_(input_fd),
      owns_input_fd_(owns_input_fd) {
    have_saved_termios_ = ::tcgetattr(output_fd_, &saved_termios_) == 0;
    struct stat input {
    }, output{};
    input_follows_mode_ = ::fstat(input_fd_, &input) == 0 && ::fstat(output_fd_, &output) == 0 &&
                          S_ISCHR(input.st_mode) && input.st_rdev == output.st_rdev;
}

TerminalSession::~TerminalSession() {
    restore_mode();
    if (owns_input_fd_) ::close(input_fd_);
    if (owns_output_fd_) ::close(output_fd_);
    g_session_open.store(false);
}

bool TerminalSession::size(int& columns, int& rows) const {
    winsize size{};
    if (::ioctl(output_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

void TerminalSession::enter_raw_mode() {
    if (!have_saved_termios_ || lost_) return;
    termios raw = saved_termios_;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Reads return at once with what there is; poll() does the waiting.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // TCSANOW and a flush of input rather than TCSAFLUSH, which waits for the output to
    // drain: a terminal that has stopped reading would hold us there.
    if (::tcsetattr(output_fd_, TCSANOW, &raw) == 0) raw_ = true;
    ::tcflush(output_fd_, TCIFLUSH);
    raw_for_handler_.store(raw_);
}

void TerminalSession::restore_mode() {
    if (!raw_) return;
    raw_ = false;
    raw_for_handler_.store(false);
    ::tcsetattr(output_fd_, TCSANOW, &saved_termios_);
    ::tcflush(output_fd_, TCIFLUSH);
}

bool TerminalSession::in_foreground() const {
    return ::tcgetpgrp(output_fd_) == ::getpgrp();
}

int TerminalSession::suspend_byte() const {
    if (!have_saved_termios_ || (saved_termios_.c_lflag & ISIG) == 0) return -1;
    const cc_t byte = saved_termios_.c_cc[VSUSP];
    return byte == _POSIX_VDISABLE ? -1 : byte;
}

void TerminalSession::set_emergency_bytes(std::string_view bytes) {
    emergency_bytes_.set(bytes);
}

void TerminalSession::restore_now() {
    // Only a terminal still held: one already given back (a stopped job's, one continued
    // in the background) is the shell's, and neither a write nor its settings are ours.
    if (!raw_for_handler_.load()) return;
    constexpr int kHandlerWriteMs = 200;
    emergency_bytes_.write_within(output_fd_, kHandlerWriteMs);
    if (have_saved_termios_) {
        ::tcsetattr(output_fd_, TCSANOW, &saved_termios_);
        ::tcflush(output_fd_, TCIFLUSH);
    }
}

size_t TerminalSession::write_some(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size() && !lost_) {
        const ssize_t written = ::write(output_fd_, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            lost_ = true;
        }
    }
    return done;
}

bool TerminalSession::write_within(std::string_view bytes, int timeout_ms) {
    if (lost_) return false;
    const int failure = process::WriteAllWithin(output_fd_, bytes.data(), bytes.size(), timeout_ms);
    if (failure == 0) return true;
    if (failure != ETIMEDOUT) lost_ = true;
    return false;
}

void TerminalSession::read(std::string& into, int wait_ms) {
    if (lost_) return;
    pollfd ready{input_fd_, POLLIN, 0};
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

void TerminalSession::read_expected(std::string& into) {
    // Outside raw mode a read would wait for a line.
    if (lost_ || !raw_ || !input_follows_mode_) {
        read(into, 0);
        return;
    }
    char buffer[512];
    const ssize_t got = ::read(input_fd_, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno == EINTR || errno == EAGAIN) {
        // Nothing yet reads the same as a hang-up: the poll tells them apart.
        read(into, 0);
    } else {
        lost_ = true;
    }
}

}  // namespace terminal
