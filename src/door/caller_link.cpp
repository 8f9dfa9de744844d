#include "door/caller_link.h"

#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "process/write_all.h"

namespace door {

namespace {

// What this side offers and asks for in a fresh telnet connection.
const telnet_telopt_t kServerOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// Above this the queue is not grown further by one write: a reader that stopped reading
// leaves the rest to whoever queues (the presenter skips frames long before).
constexpr size_t kCompactAtBytes = 64 * 1024;

bool IsSocket(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

std::unique_ptr<CallerLink> CallerLink::open_standard_io(LinkProtocol protocol,
                                                         std::string& error) {
    struct stat in_status {
    }, out_status{};
    // Closed descriptors reach us as /dev/null (the runner opens them so that nothing else
    // takes their numbers), which is no caller either.
    const auto no_caller = [](const struct stat& status) {
        return S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 && minor(status.st_rdev) == 3;
    };
    if (::fstat(STDIN_FILENO, &in_status) != 0 || ::fstat(STDOUT_FILENO, &out_status) != 0 ||
        no_caller(in_status) || no_caller(out_status)) {
        error = "standard input or output is closed: no caller to show the ad to";
        return nullptr;
    }
    std::unique_ptr<CallerLink> link(new CallerLink(STDIN_FILENO, STDOUT_FILENO, protocol));
    if (protocol == LinkProtocol::kRaw && ::isatty(STDIN_FILENO) &&
        ::tcgetattr(STDIN_FILENO, &link->saved_termios_) == 0) {
        // The board put the door on a pty: its line discipline must neither echo the
        // caller's typing nor translate the bytes either way.
        struct termios raw = link->saved_termios_;
        ::cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) link->termios_saved_ = true;
    }
    return link;
}

std::unique_ptr<CallerLink> CallerLink::open_socket(int handle, std::string& error,
                                                    LinkProtocol protocol) {
    const std::string name = "handle " + std::to_string(handle);
    if (handle < 0 || ::fcntl(handle, F_GETFD) < 0) {
        error = "socket " + name + " is not open in the door";
        return nullptr;
    }
    if (!IsSocket(handle)) {
        error = name + " is not a socket";
        return nullptr;
    }
    // What the board handed over must be a caller's connection: said as what it is, so
    // that a board's mistake is not taken for a caller who hung up.
    int type = 0, listening = 0;
    socklen_t size = sizeof type;
    ::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &size);
    size = sizeof listening;
    ::getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size);
    struct sockaddr_storage peer {};
    socklen_t peer_size = sizeof peer;
    if (type != SOCK_STREAM) {
        error = name + " is a " + (type == SOCK_DGRAM ? "datagram (UDP)" : "non-stream") +
                " socket, not a caller's connection";
        return nullptr;
    }
    if (listening) {
        error = name + " is a listening socket, not a caller's connection";
        return nullptr;
    }
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
        error = name + " is a socket connected to no one";
        return nullptr;
    }
    if (protocol == LinkProtocol::kTelnetServer) protocol = LinkProtocol::kTelnetSession;
    return std::unique_ptr<CallerLink>(new CallerLink(handle, handle, protocol));
}

bool CallerLink::standard_io_can_be_a_caller() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO})
        if (!::isatty(fd) && !IsSocket(fd)) return false;
    return true;
}

void CallerLink::restore_now() {
    // Bounded: a caller who stopped reading must not hold the way out.
    constexpr int kHandlerWriteMs = 200;
    emergency_bytes_.write_within(out_fd_, kHandlerWriteMs);
    restore_settings();
}

void CallerLink::restore_settings() {
    if (saved_out_flags_ >= 0) ::fcntl(out_fd_, F_SETFL, saved_out_flags_);
    if (termios_saved_) ::tcsetattr(in_fd_, TCSANOW, &saved_termios_);
}

void CallerLink::set_emergency_bytes(std::string_view bytes) {
    emergency_bytes_.set(bytes);
}

CallerLink::CallerLink(int in_fd, int out_fd, LinkProtocol protocol)
    : in_fd_(in_fd), out_fd_(out_fd), protocol_(protocol), out_is_socket_(IsSocket(out_fd)) {
    if (!out_is_socket_) {
        // Pipes and ptys have no per-call non-blocking send: the flag is set for the
        // door's run and put back, as the board shares the open file.
        saved_out_flags_ = ::fcntl(out_fd_, F_GETFL);
        if (saved_out_flags_ >= 0) ::fcntl(out_fd_, F_SETFL, saved_out_flags_ | O_NONBLOCK);
    }
    if (protocol_ == LinkProtocol::kTelnetSession) {
        // A proxy answers nothing: the board negotiated this session already.
        telnet_ = telnet_init(nullptr, &CallerLink::on_telnet_event, TELNET_FLAG_PROXY, this);
    } else if (protocol_ == LinkProtocol::kTelnetServer) {
        telnet_ = telnet_init(kServerOptions, &CallerLink::on_telnet_event, 0, this);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
        telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
    }
}

CallerLink::~CallerLink() {
    if (telnet_) telnet_free(telnet_);
    restore_settings();
}

void CallerLink::on_telnet_event(telnet_t*, telnet_event_t* event, void* self) {
    auto& link = *static_cast<CallerLink*>(self);
    switch (event->type) {
        case TELNET_EV_DATA:
            if (link.telnet_input_)
                link.telnet_input_->append(event->data.buffer, event->data.size);
            break;
        case TELNET_EV_SEND:
            // A caller who storms negotiation without reading gets no more answers.
            if (!link.answering_ || link.pending_bytes() < kAnswerLimitBytes) {
                link.send_raw(std::string_view(event->data.buffer, event->data.size));
            } else {
                link.answers_dropped_ = true;
            }
            break;
        case TELNET_EV_SUBNEGOTIATION:
            if (event->sub.telopt == TELNET_TELOPT_NAWS && event->sub.size == 4) {
                const auto* size = reinterpret_cast<const unsigned char*>(event->sub.buffer);
                link.window_columns_ = size[0] << 8 | size[1];
                link.window_rows_ = size[2] << 8 | size[3];
            }
            break;
        default:
            // Everything else, malformed sequences among them, changes nothing.
            break;
    }
}

void CallerLink::take_input(const char* bytes, size_t size, std::string& into) {
    if (!telnet_) {
        into.append(bytes, size);
        return;
    }
    telnet_input_ = &into;
    answering_ = true;
    telnet_recv(telnet_, bytes, size);
    answering_ = false;
    telnet_input_ = nullptr;
}

bool CallerLink::backed_up() const {
    return answers_dropped_ || pending_bytes() >= kInputPauseBytes;
}

void CallerLink::wait_for_output(int wait_ms) {
    struct pollfd poll_fd {
        out_fd_, POLLOUT, 0
    };
    const int ready = ::poll(&poll_fd, 1, wait_ms);
    if (ready > 0 && (poll_fd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        lost_ = true;
        return;
    }
    flush();
}

void CallerLink::read(std::string& into, int wait_ms) {
    if (lost_) return;
    flush();
    if (pending_bytes() < kAnswerLimitBytes) answers_dropped_ = false;
    if (backed_up()) {
        wait_for_output(wait_ms);
        return;
    }
    struct pollfd poll_fd {
        in_fd_, POLLIN, 0
    };
    int timeout_ms = wait_ms;
    char buffer[4096];
    // Bounded: a flood is taken in at most this much per call, the rest stays queued.
    for (int round = 0; round < 16; ++round) {
        const int ready = ::poll(&poll_fd, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) return;
        if (ready <= 0) return;
        if (poll_fd.revents & (POLLERR | POLLNVAL)) {
            lost_ = true;
            return;
        }
        const ssize_t got = ::read(in_fd_, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (got <= 0) {
            lost_ = true;  // end of file, or EIO from a pty whose master closed
            return;
        }
        take_input(buffer, static_cast<size_t>(got), into);
        if (backed_up()) return;
        timeout_ms = 0;
    }
}

void CallerLink::write(std::string_view bytes) {
    if (lost_) return;
    if (telnet_) {
        telnet_send(telnet_, bytes.data(), bytes.size());
    } else {
        send_raw(bytes);
    }
    flush();
}

void CallerLink::send_raw(std::string_view bytes) {
    if (sent_ > kCompactAtBytes || sent_ == pending_.size()) {
        pending_.erase(0, sent_);
        sent_ = 0;
    }
    pending_.append(bytes);
    bytes_queued_ += bytes.size();
}

void CallerLink::flush() {
    while (!lost_ && sent_ < pending_.size()) {
        const char* data = pending_.data() + sent_;
        const size_t size = pending_.size() - sent_;
        const ssize_t written = out_is_socket_
                                    ? ::send(out_fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                    : ::write(out_fd_, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (written <= 0) {
            lost_ = true;
            return;
        }
        sent_ += static_cast<size_t>(written);
    }
    if (sent_ == pending_.size()) {
        pending_.clear();
        sent_ = 0;
    }
}

bool CallerLink::drain(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    flush();
    while (!lost_ && pending_bytes() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        struct pollfd poll_fd {
            out_fd_, POLLOUT, 0
        };
        if (::poll(&poll_fd, 1, static_cast<int>(left)) > 0 &&
            (poll_fd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            lost_ = true;
            return false;
        }
        flush();
    }
    return !lost_;
}

}  // namespace door
