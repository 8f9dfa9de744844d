#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "door/caller_link.h"

namespace door {
namespace {

using namespace std::string_literals;  // telnet bytes hold NULs

// A socket pair: the door's end is handed over as a board hands its caller's socket.
class SocketPair {
  public:
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    ~SocketPair() {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    int door() const { return fds_[0]; }
    int caller() const { return fds_[1]; }
    void hang_up() {
        ::close(fds_[1]);
        fds_[1] = -1;
    }
    std::string read_caller() const {
        std::string bytes;
        char buffer[65536];
        struct pollfd poll_fd {
            fds_[1], POLLIN, 0
        };
        while (::poll(&poll_fd, 1, 100) > 0) {
            const ssize_t got = ::read(fds_[1], buffer, sizeof buffer);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }
    void send_caller(const std::string& bytes) const {
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

  private:
    int fds_[2] = {-1, -1};
};

// Standard input and output on `fd` for one test, as inetd hands a connection over.
class StandardIoOn {
  public:
    explicit StandardIoOn(int fd)
        : saved_in_(::dup(STDIN_FILENO)), saved_out_(::dup(STDOUT_FILENO)) {
        EXPECT_GE(::dup2(fd, STDIN_FILENO), 0);
        EXPECT_GE(::dup2(fd, STDOUT_FILENO), 0);
    }
    ~StandardIoOn() {
        ::dup2(saved_in_, STDIN_FILENO);
        ::dup2(saved_out_, STDOUT_FILENO);
        ::close(saved_in_);
        ::close(saved_out_);
    }

  private:
    int saved_in_, saved_out_;
};

// Writes `bytes` over and over without blocking until the socket takes no more.
size_t SendUntilFull(int fd, const std::string& bytes) {
    size_t sent = 0;
    for (int round = 0; round < 10000; ++round) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    return sent;
}

TEST(CallerLink, ABoardsSocketIsATelnetSession) {
    SocketPair pair;
    std::string error;
    auto link = CallerLink::open_socket(pair.door(), error);
    ASSERT_TRUE(link) << error;
    // Output: 0xFF doubled, nothing else changed, no negotiation of our own.
    link->write(
        "a\xff"
        "b\r\n\x1b[0m");
    EXPECT_EQ(pair.read_caller(),
              "a\xff\xff"
              "b\r\n\x1b[0m");
    // Input: commands and subnegotiations out, a doubled 0xFF one byte, nothing answered.
    pair.send_caller(
        "x\xff\xfb\x01y\xff\xff"s
        "z\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0w\xff\xf1"s);
    std::string input;
    link->read(input, 100);
    EXPECT_EQ(input,
              "xy\xff"
              "zw");
    EXPECT_EQ(pair.read_caller(), "");
    EXPECT_FALSE(link->lost());
}

// A board's relay (Synchronet's) has taken telnet out already and escapes 0xFF itself.
TEST(CallerLink, ARelaySocketCarriesTheBytesAsTheyAre) {
    SocketPair pair;
    std::string error;
    auto link = CallerLink::open_socket(pair.door(), error, LinkProtocol::kRaw);
    ASSERT_TRUE(link) << error;
    link->write(
        "a\xff"
        "b");
    EXPECT_EQ(pair.read_caller(),
              "a\xff"
              "b");
    pair.send_caller("x\xff\xfb\x01y");
    std::string input;
    link->read(input, 100);
    EXPECT_EQ(input, "x\xff\xfb\x01y");
}

TEST(CallerLink, OnlyAnOpenSocketIsTaken) {
    std::string error;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    EXPECT_FALSE(CallerLink::open_socket(pipe_fds[0], error));
    EXPECT_EQ(error, "handle " + std::to_string(pipe_fds[0]) + " is not a socket");
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    EXPECT_FALSE(CallerLink::open_socket(pipe_fds[0], error));
    EXPECT_EQ(error, "socket handle " + std::to_string(pipe_fds[0]) + " is not open in the door");
}

TEST(CallerLink, WritesNeverWaitForAReaderAndAHangUpIsSeen) {
    SocketPair pair;
    std::string error;
    auto link = CallerLink::open_socket(pair.door(), error);
    ASSERT_TRUE(link);
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) link->write(block);  // far more than the socket holds
    EXPECT_GT(link->pending_bytes(), 0u);
    EXPECT_FALSE(link->drain(10));
    EXPECT_FALSE(link->lost());
    pair.hang_up();
    std::string input;
    link->read(input, 100);
    link->flush();
    EXPECT_TRUE(link->lost());
}

TEST(CallerLink, ATelnetServerNegotiatesAndLearnsTheWindow) {
    SocketPair pair;
    const StandardIoOn connection(pair.door());
    std::string error;
    {
        auto link = CallerLink::open_standard_io(LinkProtocol::kTelnetServer, error);
        ASSERT_TRUE(link) << error;
        link->flush();
        const std::string offer = pair.read_caller();
        for (const std::string& expected :
             {"\xff\xfb\x01"s, "\xff\xfb\x03"s, "\xff\xfb\x00"s, "\xff\xfd\x00"s, "\xff\xfd\x1f"s})
            EXPECT_NE(offer.find(expected), std::string::npos);
        // The terminal's type is not asked: nothing of the door reads it.
        EXPECT_EQ(offer.find("\xff\xfd\x18"s), std::string::npos);
        // The caller agrees to NAWS and says its window; a TTYPE it offers is declined.
        pair.send_caller("\xff\xfb\x1f\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0\xff\xfb\x18hi"s);
        std::string input;
        link->read(input, 100);
        link->flush();
        EXPECT_NE(pair.read_caller().find("\xff\xfe\x18"s), std::string::npos);
        EXPECT_EQ(input, "hi");
        EXPECT_EQ(link->window_columns(), 132);
        EXPECT_EQ(link->window_rows(), 50);
    }
}

// A caller who never reads and storms negotiation (each request answered, in turn, by
// the option's new state): the answers stop at the bound, and once output is backed up
// the door stops reading, so the caller's own sending stops too.
TEST(CallerLink, ANegotiationStormFromACallerWhoNeverReadsIsBounded) {
    for (const std::string& storm : {"\xff\xfd\x01\xff\xfe\x01"s, "\xff\xfb\x18\xff\xfc\x18"s}) {
        SocketPair pair;
        const StandardIoOn connection(pair.door());
        std::string error;
        auto link = CallerLink::open_standard_io(LinkProtocol::kTelnetServer, error);
        ASSERT_TRUE(link) << error;
        std::string requests;
        for (int i = 0; i < 4096; ++i) requests += storm;
        size_t taken_before_stop = 0;
        for (int round = 0; round < 200; ++round) {
            const size_t sent = SendUntilFull(pair.caller(), requests);
            std::string input;
            link->read(input, 0);
            EXPECT_EQ(input, "");
            EXPECT_LE(link->pending_bytes(), CallerLink::kAnswerLimitBytes + 64);
            if (sent == 0 && ++taken_before_stop > 3) break;  // the door took no more
        }
        EXPECT_GT(taken_before_stop, 3u) << "the door kept reading the storm";
        EXPECT_FALSE(link->lost());
    }
}

TEST(CallerLink, InputWaitsWhileOutputIsBackedUpAndComesOnceTheCallerReads) {
    SocketPair pair;
    std::string error;
    auto link = CallerLink::open_socket(pair.door(), error);
    ASSERT_TRUE(link);
    link->write(
        std::string(16 * CallerLink::kInputPauseBytes, 'x'));  // past the socket's own buffer
    ASSERT_GE(link->pending_bytes(), CallerLink::kInputPauseBytes);
    pair.send_caller("key");
    std::string input;
    link->read(input, 10);
    EXPECT_EQ(input, "");
    // The caller reads what was sent: the queue drains and the key is read after it.
    for (int round = 0; round < 1000 && input.empty(); ++round) {
        pair.read_caller();
        link->read(input, 10);
    }
    EXPECT_EQ(input, "key");
    EXPECT_FALSE(link->lost());
}

}  // namespace
}  // namespace door
