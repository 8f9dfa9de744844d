#include "terminal/terminal_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "pty_pair.h"

namespace {

using terminal::ProbeResult;

// A terminal at the far end of a slow link: a pty whose master side waits for the whole
// probe (it ends with the device attributes query), then answers after a delay.
class LateTerminal {
  public:
    LateTerminal() {
        termios raw{};
        ::tcgetattr(pty_.slave(), &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(pty_.slave(), TCSANOW, &raw);
    }
    ~LateTerminal() {
        if (answerer_.joinable()) answerer_.join();
    }

    // `delay_ms` after the probe arrives the terminal writes `answer`, and `later`
    // `later_ms` after that.
    void answer(int delay_ms, const std::string& answer, int later_ms = 0,
                const std::string& later = "") {
        answerer_ = std::thread([=, this] {
            std::string seen;
            char buffer[512];
            while (seen.find("\x1b[c") == std::string::npos) {
                const ssize_t got = ::read(pty_.master(), buffer, sizeof buffer);
                if (got <= 0) return;
                seen.append(buffer, static_cast<size_t>(got));
            }
            queries_ = seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            write(answer);
            if (later.empty()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(later_ms));
            write(later);
        });
    }

    // The slave side, as the program sees its terminal.
    terminal::ProbeIo io() {
        terminal::ProbeIo io;
        io.write = [this](std::string_view bytes) {
            ASSERT_EQ(::write(pty_.slave(), bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
        };
        io.read = [this](std::string& into, int wait_ms) { read(into, wait_ms); };
        io.lost = [] { return false; };
        return io;
    }

    void read(std::string& into, int wait_ms) {
        pollfd ready{pty_.slave(), POLLIN, 0};
        if (::poll(&ready, 1, wait_ms) <= 0) return;
        char buffer[512];
        const ssize_t got = ::read(pty_.slave(), buffer, sizeof buffer);
        if (got > 0) into.append(buffer, static_cast<size_t>(got));
    }

    void finish() {
        if (answerer_.joinable()) answerer_.join();
    }
    const std::string& queries() const { return queries_; }

  private:
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(pty_.master(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    testing_terminal::PtyPair pty_{80, 25};
    std::thread answerer_;
    std::string queries_;
};

std::string XtermPaletteReplies() {
    std::string replies;
    for (int i = 0; i < 16; ++i)
        replies += "\x1b]4;" + std::to_string(i) + ";rgb:0000/0000/0000\x1b\\";
    return replies;
}

terminal::ProbeRequest Everything() {
    terminal::ProbeRequest request;
    request.palette = request.direct_color = request.synchronized = true;
    return request;
}

TEST(TerminalProbe, RepliesLaterThanALocalTerminalsAreStillUsed) {
    // 400 ms: more than a local terminal needs, well within the window.
    LateTerminal terminal;
    terminal.answer(400, "z" + XtermPaletteReplies() +
                             "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?2026;2$y\x1b[7;1R\x1b[?64;1c");
    terminal::ReplyParser parser;
    std::string keys;
    const ProbeResult result =
        terminal::ProbeTerminal(Everything(), parser, terminal.io(), terminal::kReplyWindowMs,
                                [&keys](char key) { keys += key; });
    terminal.finish();
    EXPECT_EQ(terminal.queries(), terminal::StartQueries(Everything()));
    EXPECT_TRUE(result.complete);
    EXPECT_TRUE(result.palette.complete());
    EXPECT_TRUE(result.direct_color);
    EXPECT_TRUE(result.synchronized);
    EXPECT_EQ(result.cursor_row, 7);
    EXPECT_EQ(keys, "z");  // typed while the answers were on their way
}

TEST(TerminalProbe, TheDeviceAttributesReplyEndsTheWait) {
    // The key comes 300 ms after the answers: the probe has returned by then, so it is
    // still waiting to be read, not taken as typed during the probe.
    LateTerminal terminal;
    terminal.answer(50, "\x1b[3;1R\x1b[?62c", 300, "k");
    terminal::ReplyParser parser;
    std::string keys;
    const ProbeResult result =
        terminal::ProbeTerminal(terminal::ProbeRequest{}, parser, terminal.io(),
                                terminal::kReplyWindowMs, [&keys](char key) { keys += key; });
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.cursor_row, 3);
    EXPECT_EQ(keys, "");
    std::string after;
    terminal.read(after, 2000);
    EXPECT_EQ(after, "k");
}

TEST(TerminalProbe, ATerminalThatNeverCompletesIsLeftAtTheWindowsEnd) {
    // No device attributes within the window: what came is used, and what comes after
    // it is recognised as replies later on, never as keys.
    LateTerminal terminal;
    terminal.answer(20, "\x1b[5;1R", 500, "\x1b]4;1;rgb:1/2/3\x07\x1b[?62c");
    terminal::ReplyParser parser;
    std::string keys;
    const ProbeResult result = terminal::ProbeTerminal(Everything(), parser, terminal.io(), 200,
                                                       [&keys](char key) { keys += key; });
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.cursor_row, 5);
    EXPECT_FALSE(result.palette.complete());
    EXPECT_FALSE(result.synchronized);
    terminal.finish();
    std::string late;
    terminal.read(late, 1000);
    std::vector<terminal::TerminalReply> replies;
    parser.feed(late, replies);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].kind, terminal::TerminalReply::Kind::kPaletteColor);
    EXPECT_EQ(replies[1].kind, terminal::TerminalReply::Kind::kDeviceAttributes);
    EXPECT_EQ(keys, "");
}

}  // namespace
