#include "terminal/terminal_session.h"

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

// One session holds the terminal at a time: the process's signals restore it.
std::atomic<bool> g_session_open{false};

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
    if (!::isatty(STDIN_FILENO)) {
        const char* name = ::ttyname(STDOUT_FILENO);
        input_fd = name ? ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1;
        if (input_fd < 0) {
            error = "cannot read from the terminal: " + std::string(std::strerror(errno));
            g_session_open.store(false);
            return nullptr;
        }
        owns_input_fd = true;
    }
    return std::unique_ptr<TerminalSession>(
        new TerminalSession(STDOUT_FILENO, input_fd, owns_input_fd));
}

TerminalSession::TerminalSession(int output_fd, int input_fd, bool owns_input_fd)
    : output_fd_(output_fd), input_fd_(input_fd), owns_input_fd_(owns_input_fd) {
    have_saved_termios_ = ::tcgetattr(output_fd_, &saved_termios_) == 0;
}

TerminalSession::~TerminalSession() {
    restore_mode();
    if (owns_input_fd_) ::close(input_fd_);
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
    if (::tcsetattr(output_fd_, TCSAFLUSH, &raw) == 0) raw_ = true;
    raw_for_handler_.store(raw_);
}

void TerminalSession::restore_mode() {
    if (!raw_) return;
    raw_ = false;
    raw_for_handler_.store(false);
    ::tcsetattr(output_fd_, TCSAFLUSH, &saved_termios_);
}

int TerminalSession::suspend_byte() const {
    if (!have_saved_termios_ || (saved_termios_.c_lflag & ISIG) == 0) return -1;
    const cc_t byte = saved_termios_.c_cc[VSUSP];
    return byte == _POSIX_VDISABLE ? -1 : byte;
}

void TerminalSession::set_emergency_bytes(std::string_view bytes) {
    // Length 0 first, so a handler never sees a half-written buffer as whole.
    emergency_length_.store(0);
    const size_t length = std::min(bytes.size(), kEmergencyCapacity);
    std::memcpy(emergency_bytes_.data(), bytes.data(), length);
    emergency_length_.store(length);
}

void TerminalSession::restore_now() {
    WriteAllRaw(output_fd_, emergency_bytes_.data(), emergency_length_.load());
    if (raw_for_handler_.load() && have_saved_termios_) {
        ::tcsetattr(output_fd_, TCSANOW, &saved_termios_);
        ::tcflush(output_fd_, TCIFLUSH);
    }
}

void TerminalSession::write(std::string_view bytes) {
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
            pollfd ready{output_fd_, POLLOUT, 0};
            ::poll(&ready, 1, 100);
        } else {
            lost_ = true;
        }
    }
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

}  // namespace frontend
