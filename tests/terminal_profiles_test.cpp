// The start's questions and the show's output against terminals that behave as the ones
// people use: one that answers everything (xterm), one that answers palette queries and
// ignores palette writes (konsole), one that answers nothing and prints the text of control
// strings it does not know (Eterm), one that shows each byte as a character (no UTF-8),
// and one that reads its pty slowly.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "process/signals.h"
#include "pty_pair.h"
#include "terminal/terminal_caps.h"
#include "terminal/terminal_presenter.h"
#include "terminal/terminal_probe.h"
#include "virtual_terminal.h"

namespace {

using terminal::ColorMode;
using testing_terminal::Answers;
using testing_terminal::VirtualTerminal;

// Turns on the requests whose queries want_start spells out below, so the byte comparison and the
// probe itself both work from the same request.
terminal::ProbeRequest Everything() {
    terminal::ProbeRequest request;
    request.palette = request.direct_color = request.synchronized = request.utf8 = true;
    request.version = true;
    return request;
}

// Gives each byte the code point of the same value. The two bytes C3 A9 of the test character then
// fill two cells, and the cursor report says column 3 where a UTF-8 terminal says column 2.
char32_t Latin1(uint8_t byte) {
    return byte;
}

// The theme's entry 5 as the terminal reports it, and so as it is written back.
constexpr char kThemeEntry5[] = "rgb:0f0f/0101/0202";

TEST(TerminalProfiles, TheStartsQuestionsByteForByteAndWhatEachTerminalMakesOfThem) {
    const std::string start = terminal::StartQueries(Everything());
    // The second round, sent only where palette replies came: set entry 5 to a test colour, ask
    // for it back, end the wait with the attributes query, then write the theme's own value again.
    // Comparing the value read back with the one written tells a terminal that takes palette
    // writes from one that only answers queries.
    const std::string write_test = "\x1b]4;5;rgb:12/34/56\x07\x1b]4;5;?\x07\x1b[c\x1b]4;5;" +
                                   std::string(kThemeEntry5) + "\x07";
    struct Case {
        const char* name;
        Answers answers;
        bool utf8;
        std::string sent;  // every byte the probe writes
        ColorMode mode;
        // nullopt means the test gave no verdict, as with the silent terminal; false is a verdict,
        // that the character took the wrong width.
        std::optional<bool> decodes_utf8;
        bool complete;
        terminal::PaletteSequences sequences = terminal::PaletteSequences::kOsc4;
    };
    Answers xterm;
    // The version reply is what sets this case apart from "st": it leads to the packed palette
    // sequences, while the cases without one stay with the default kOsc4.
    xterm.version = "XTerm(379)";
    Answers alacritty;
    alacritty.palette_answers_after_read = true;
    Answers konsole;
    // Queries are still answered, so the probe does try the write test, but entry 5 reads back as
    // the theme's colour. The palette then counts as not writable and the mode becomes kTruecolor.
    konsole.palette_writes = false;
    Answers silent;
    // With no attributes reply nothing ends the wait early, so this case runs to the end of the
    // window and is the one that expects complete to be false.
    silent.device_attributes = silent.palette_queries = silent.control_strings = false;
    silent.prints_unknown_strings = true;
    Answers plain;
    // The attributes reply stays on, so the probe completes even though no palette or control
    // string is answered.
    plain.palette_queries = plain.control_strings = false;
    const Case cases[] = {
        {"xterm", xterm, true, start + write_test, ColorMode::kPalette, true, true,
         terminal::PaletteSequences::kOsc4Packed},
        {"st", Answers{}, true, start + write_test, ColorMode::kPalette, true, true},
        {"alacritty", alacritty, true, start + write_test, ColorMode::kPalette, true, true},
        {"konsole", konsole, true, start + write_test, ColorMode::kTruecolor, true, true},
        {"silent", silent, true, start, ColorMode::kIndexed256, std::nullopt, false},
        {"no UTF-8", plain, false, start, ColorMode::kIndexed256, false, true},
    };
    // The first round, byte for byte: palette queries, the direct colour set and read back,
    // tmux's and xterm's capability names, the synchronized-output mode, the UTF-8 test
    // character at column 1, the cursor report, the line erased, the attributes.
    std::string want_start;
    for (int i = 0; i < 16; ++i) want_start += "\x1b]4;" + std::to_string(i) + ";?\x07";
    // The order matters. The colour is reset before the test character is printed, the carriage
    // return gives that character a known column, and the erase removes it after the cursor
    // report. The attributes query goes last because its reply ends the wait: a terminal answers
    // in order, so whatever has not come by then is not coming.
    want_start +=
        "\x1b[38:2::1:2:3m\x1bP$qm\x1b\\\x1b[0m\x1bP+q524742\x1b\\\x1bP+q5463\x1b\\"
        "\x1b[?2026$p\x1b[>0q\r\xc3\xa9\x1b[6n\r\x1b[K\x1b[c";
    EXPECT_EQ(start, want_start);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTerminal terminal(80, 25);
        terminal.set_answers(c.answers);
        if (!c.utf8) terminal.set_byte_decoder(Latin1);
        std::string sent;
        terminal::ProbeIo io;
        // The terminal takes the bytes within the call, on this same thread, so the probe needs no
        // pty here and `sent` holds its exact output.
        io.write = [&](std::string_view bytes) {
            sent += bytes;
            terminal.feed(bytes);
        };
        // An empty read sleeps for at most 5 ms and returns, so the probe can count down its
        // window without spinning.
        io.read = [&](std::string& into, int wait_ms) {
            const std::string replies = terminal.take_replies();
            if (replies.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 5)));
            into += replies;
        };
        io.lost = [] { return false; };
        terminal::ReplyParser parser;
        std::string keys;
        const terminal::ProbeResult result = terminal::ProbeTerminal(
            Everything(), parser, io, 100, [&keys](char key) { keys += key; });

        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(result.complete, c.complete);
        EXPECT_EQ(terminal::DecodesUtf8(result), c.decodes_utf8);
        // A reply the parser failed to recognise would turn up here as typed keys.
        EXPECT_EQ(keys, "");
        // With a palette that can be read and written the choice is kPalette even where direct
        // colour works too; without it direct colour decides, and with neither the 256 known
        // colours give kIndexed256.
        terminal::TerminalTraits traits;
        traits.palette_readable = result.palette.complete();
        traits.palette_writable = result.palette_writable;
        traits.direct_color = result.direct_color;
        traits.known_colors = 256;
        EXPECT_EQ(terminal::ChooseColorMode(traits), c.mode);
        EXPECT_EQ(terminal::WaysOf(terminal::IdentityFromVersion(terminal::TerminalIdentity::kOther,
                                                                 result.version))
                      .palette_sequences,
                  c.sequences);
        // The write test put the entry back; nothing of the questions is on screen.
        EXPECT_EQ(terminal.palette(5), VirtualTerminal::theme()[5]);
        EXPECT_TRUE(terminal.errors().empty()) << terminal.errors().front();
        // Looks at the whole screen, since the test character or the text of an unknown control
        // string could have been left in any cell.
        for (int row0 = 0; row0 < 25; ++row0)
            for (int column0 = 0; column0 < 80; ++column0) {
                const char32_t shown = terminal.cell(column0, row0).code_point;
                ASSERT_TRUE(shown == U'.' || shown == U' ')
                    << "left on screen at " << column0 << "," << row0 << ": " << char(shown);
            }
    }
}

// A terminal at the far side of a pty: a thread reads what the program writes into a
// VirtualTerminal and writes its answers back, while `reading` lets it.
class PtyTerminal {
  public:
    // The thread starts in the constructor's body, when the pty, the lock and the flags that run()
    // uses are all initialised.
    PtyTerminal() : pty_(80, 30), terminal_(80, 30) {
        reader_ = std::thread([this] { run(); });
    }
    ~PtyTerminal() {
        // run() looks at the flag on each turn and waits only a few milliseconds at a time, so the
        // join is short. It must come before the members the thread uses are destroyed.
        stop_.store(true);
        reader_.join();
    }
    int slave() const { return pty_.slave(); }
    // Changes the size the program sees on the pty; the VirtualTerminal keeps its 80x30 grid.
    void resize(int columns, int rows) { pty_.resize(columns, rows); }
    void set_reading(bool reading) { reading_.store(reading); }

    // Reads until nothing came for `quiet_ms`.
    void drain(int quiet_ms) {
        // Needs reading to be on: with it off the count stands still and this returns after one
        // interval, whatever is still waiting in the pty.
        for (;;) {
            const int64_t before = received_.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
            if (received_.load() == before) return;
        }
    }
    template <typename F>
    void with(F&& look) {
        // Keeps the reader from feeding the terminal during the look. The mutex is not recursive,
        // so `look` must not call with() again.
        std::lock_guard<std::mutex> hold(lock_);
        look(terminal_);
    }

  private:
    void run() {
        char buffer[4096];
        while (!stop_.load()) {
            // Bytes stay in the pty while reading is off, so its buffer fills up and the program's
            // writes can no longer go through in full.
            if (!reading_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            pollfd ready{pty_.master(), POLLIN, 0};
            if (::poll(&ready, 1, 5) <= 0 || (ready.revents & POLLIN) == 0) continue;
            const ssize_t got = ::read(pty_.master(), buffer, sizeof buffer);
            if (got <= 0) continue;
            received_.fetch_add(got);
            std::string replies;
            {
                // Feeding and collecting the replies happen under one lock; writing them back
                // happens outside it, so a slow write does not hold up with().
                std::lock_guard<std::mutex> hold(lock_);
                terminal_.feed(std::string_view(buffer, static_cast<size_t>(got)));
                replies = terminal_.take_replies();
            }
            if (!replies.empty()) {
                ASSERT_GT(::write(pty_.master(), replies.data(), replies.size()), 0);
            }
        }
    }

    testing_terminal::PtyPair pty_;
    VirtualTerminal terminal_;
    std::mutex lock_;
    std::atomic<bool> reading_{true};
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> received_{0};
    std::thread reader_;
};

// The newline and the space around the key make it match a whole name at the start of a line, so
// "frames" is not found inside a longer name. The number starts key.size() + 2 further on, 8
// characters for "frames"; a missing key gives -1.
int64_t ReportValue(const std::string& report, const std::string& key) {
    const size_t at = report.find("\n" + key + " ");
    return at == std::string::npos ? -1 : std::stoll(report.substr(at + key.size() + 2));
}

TEST(TerminalProfiles, ATerminalThatStopsReadingNeitherHoldsTheShowNorGetsATornPicture) {
    PtyTerminal pty;
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    process::ProcessSignals signals;
    terminal::TerminalSettings settings;
    settings.term = "xterm-256color";
    settings.colorterm = "truecolor";
    settings.reply_timeout_ms = 2000;
    std::string error;
    auto session = terminal::TerminalSession::open_fd(pty.slave(), error);
    ASSERT_TRUE(session) << error;
    // Opening sends the start's questions, so the reader must still be answering here; it is
    // switched off only afterwards. The session now belongs to the presenter.
    auto presenter = terminal::TerminalPresenter::open_session(machine, signals, settings,
                                                               std::move(session), error);
    ASSERT_TRUE(presenter) << error;
    EXPECT_EQ(presenter->mode(), ColorMode::kPalette);

    // Nobody reads while 600 refreshes' worth of screens change, each of them whole: with
    // a blocking write the loop would never end.
    pty.set_reading(false);
    pc::Vga& vga = machine.vga();
    for (int step = 0; step < 600; ++step) {
        // The attribute runs from 1 to 15 and moves on with each step, so every cell changes every
        // time and the foreground is never entry 0. Step 599 writes 0x0F42 to cell 0: attribute
        // 599 % 15 + 1 = 15, letter 'A' + 599 % 26 = 'B'.
        for (int cell = 0; cell < pc::kScreenCells; ++cell)
            vga.write_word(
                pc::kColorTextSegment, static_cast<uint16_t>(2 * cell),
                static_cast<uint16_t>(((step + cell) % 15 + 1) << 8 | ('A' + step % 26)));
        vga.out_port(pc::kPortDacWriteIndex, 1);
        for (int i = 0; i < 3; ++i) vga.out_port(pc::kPortDacData, static_cast<uint8_t>(step % 64));
        // Longer than one refresh of about 14.27 ms, so each step reaches a new refresh.
        machine.wait_ms(15);
    }
    pty.set_reading(true);
    // Sampled before the release, as the picture that must be on the terminal once everything has
    // been read.
    const pc::Frame last = pc::SampleFrame(vga);
    presenter->release();
    pty.drain(200);
    const std::string report = presenter->report_lines();
    // Refreshes that found the terminal stuck were passed over, not queued up for later.
    EXPECT_GT(ReportValue(report, "skipped_refreshes"), 0) << report;
    EXPECT_LT(ReportValue(report, "frames"), 600) << report;

    pty.with([&](const VirtualTerminal& terminal) {
        ASSERT_TRUE(terminal.errors().empty()) << terminal.errors().front();
        EXPECT_FALSE(terminal.in_sync());
        EXPECT_EQ(terminal.palette(1), VirtualTerminal::theme()[1]);  // the user's again
        // A stride of 97 moves 17 columns with each row: cells 0, 97 and 194 are at columns 0, 17
        // and 34 of rows 0, 1 and 2.
        for (int cell = 0; cell < pc::kScreenCells; cell += 97) {
            const auto& shown = terminal.cell(cell % 80, cell / 80);
            EXPECT_EQ(shown.code_point, last.cells[cell].character) << "cell " << cell;
            // Compares the colour as seen, not the palette index, because the palette is the
            // user's again by now and the picture must keep its colours all the same.
            EXPECT_EQ(terminal.resolve(shown.foreground),
                      pc::Expand(last.colors[last.cells[cell].attribute & 15]))
                << "cell " << cell;
        }
    });
}

TEST(TerminalProfiles, ATerminalShrunkBelowTheScreenSaysWhatItNeedsThenRepaints) {
    PtyTerminal pty;
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    process::ProcessSignals signals;
    terminal::TerminalSettings settings;
    settings.term = "xterm-256color";
    settings.colorterm = "truecolor";
    std::string error;
    auto session = terminal::TerminalSession::open_fd(pty.slave(), error);
    ASSERT_TRUE(session) << error;
    auto presenter = terminal::TerminalPresenter::open_session(machine, signals, settings,
                                                               std::move(session), error);
    ASSERT_TRUE(presenter) << error;
    pc::Vga& vga = machine.vga();
    // Changes one character in the top left cell, 'a' for step 0, and waits longer than a refresh
    // so that the change can be drawn.
    auto show_step = [&](int step) {
        vga.write_word(pc::kColorTextSegment, 0, static_cast<uint16_t>(0x0700 | ('a' + step)));
        machine.wait_ms(20);
    };
    show_step(0);
    pty.drain(100);

    pty.resize(60, 20);
    ::raise(SIGWINCH);
    // The picture keeps changing while the terminal is too small; a frame drawn now would put a
    // letter over the message's first one.
    for (int step = 1; step < 5; ++step) show_step(step);
    pty.drain(100);
    pty.with([](const VirtualTerminal& terminal) {
        // The message is 53 characters long; the 54th compared is the blank after it.
        std::string first_line;
        for (int column0 = 0; column0 < 60; ++column0)
            first_line += static_cast<char>(terminal.cell(column0, 0).code_point);
        // The message stays: no frame of the steps meanwhile was drawn over it.
        EXPECT_EQ(first_line.substr(0, 54),
                  "needs a terminal of at least 80x25, this one is 60x20 ");
    });

    pty.resize(80, 30);
    ::raise(SIGWINCH);
    show_step(5);
    presenter->release();
    pty.drain(100);
    pty.with([](const VirtualTerminal& terminal) {
        ASSERT_TRUE(terminal.errors().empty()) << terminal.errors().front();
        EXPECT_EQ(terminal.cell(0, 0).code_point, U'a' + 5);  // the picture, from the top
        // The message had the 'r' of "terminal" in this cell, so a blank shows that the repaint
        // cleared it.
        EXPECT_EQ(terminal.cell(10, 0).code_point, U' ');
    });
}

}  // namespace
