#include "terminal/terminal_presenter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "pc/machine.h"
#include "pc/vga.h"
#include "picture/vga_timing.h"
#include "pty_pair.h"
#include "terminal/frame_pacer.h"
#include "terminal/terminal_session.h"
#include "virtual_terminal.h"

namespace {

using terminal::KeyAction;

TEST(TerminalPresenter, KeysTypedDuringTheShow) {
    struct Case {
        char key;
        int suspend_byte;
        KeyAction want;
    };
    const Case cases[] = {
        {'\x03', 0x1A, KeyAction::kCtrlC},   {'\x1c', 0x1A, KeyAction::kCtrlBreak},
        {'\x1a', 0x1A, KeyAction::kSuspend}, {'\x1a', -1, KeyAction::kNone},
        {'\x19', 0x19, KeyAction::kSuspend}, {'\x03', 0x03, KeyAction::kCtrlC},
        {'a', 0x1A, KeyAction::kNone},       {'\x1b', 0x1A, KeyAction::kNone},
        {'\r', 0x1A, KeyAction::kNone},      {'\xff', 0xFF, KeyAction::kSuspend},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal::ClassifyKey(c.key, c.suspend_byte), c.want) << int(c.key);
}

TEST(TerminalPresenter, TooSmallMessageNamesBothSizes) {
    EXPECT_EQ(terminal::TooSmallMessage(79, 30),
              "needs a terminal of at least 80x25, this one is 79x30");
}

// Each frame's answer is read with a single read where it has come; nothing yet must
// neither wait (in or out of raw mode) nor pass for a hang-up, which must still be seen.
TEST(TerminalSession, AnExpectedAnswerIsReadWithoutWaitingAndAHangUpIsStillSeen) {
    testing_terminal::PtyPair pty(80, 25);
    std::string error;
    auto session = terminal::TerminalSession::open_fd(pty.slave(), error);
    ASSERT_TRUE(session) << error;
    std::string input;
    session->read_expected(input);  // the shell's line mode: a read would wait for a line
    session->enter_raw_mode();
    session->read_expected(input);
    EXPECT_EQ(input, "");
    EXPECT_FALSE(session->lost());

    const std::string answer = "\x1b[3;1R";
    ASSERT_EQ(::write(pty.master(), answer.data(), answer.size()),
              static_cast<ssize_t>(answer.size()));
    pollfd arrived{pty.slave(), POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
    session->read_expected(input);
    EXPECT_EQ(input, answer);
    EXPECT_FALSE(session->lost());

    pty.close_master();
    session->read_expected(input);
    EXPECT_TRUE(session->lost());
    EXPECT_EQ(input, answer);
}

TEST(FramePacer, LooksAtTheScreenOnTheRefreshGridAndOnlyWhenItChanged) {
    pc::Vga vga;
    terminal::FramePacer pacer;
    pc::Frame frame;
    EXPECT_TRUE(pacer.take_if_changed(vga, frame));  // the first frame always
    EXPECT_FALSE(pacer.take_if_changed(vga, frame));
    vga.set_cursor_position(3, 4);
    EXPECT_TRUE(pacer.take_if_changed(vga, frame));
    EXPECT_EQ(frame.cursor_column, 3);
    vga.out_port(pc::kPortDacWriteIndex, 1);
    for (int i = 0; i < 3; ++i) vga.out_port(pc::kPortDacData, 10);
    EXPECT_TRUE(pacer.take_if_changed(vga, frame));
    EXPECT_EQ(frame.colors[1], (pc::Rgb6{10, 10, 10}));
    vga.write_word(pc::kColorTextSegment, 0, 0x1F41);
    EXPECT_TRUE(pacer.take_if_changed(vga, frame));
    EXPECT_FALSE(pacer.take_if_changed(vga, frame));
    pacer.force_next();
    EXPECT_TRUE(pacer.take_if_changed(vga, frame));

    // 70.086 Hz: never two looks less than 14268 us apart, 70 or 71 in any second.
    int64_t looks = 0, last_due = -1;
    for (int64_t now_us = 0; now_us < 10'000'000; now_us += 997) {
        if (pacer.next_due_us() > now_us) continue;
        if (last_due >= 0) {
            EXPECT_GE(pacer.next_due_us() - last_due, 14'268);
        }
        last_due = pacer.next_due_us();
        ++looks;
        pacer.advance(now_us);
        EXPECT_GT(pacer.next_due_us(), now_us);
    }
    EXPECT_GE(looks, 700);
    EXPECT_LE(looks, 701);

    // A still screen is looked at about once a second (keys and signals end its sleep
    // themselves); a change brings the next refresh back.
    int64_t still_looks = 0;
    for (int64_t now_us = 10'000'000; now_us < 20'000'000; now_us += 997) {
        if (pacer.next_look_us(vga) > now_us) continue;
        ++still_looks;
        pacer.advance(now_us);
        pacer.take_if_changed(vga, frame);
    }
    EXPECT_GE(still_looks, 9);
    EXPECT_LE(still_looks, 10);
    EXPECT_GT(pacer.next_look_us(vga), pacer.next_due_us());
    vga.write_word(pc::kColorTextSegment, 2, 0x1F42);
    EXPECT_EQ(pacer.next_look_us(vga), pacer.next_due_us());
    // Refreshes passed over are gone, up to and with one at the time given; the still
    // look keeps its place from the last real look.
    const int64_t still_look_us = pacer.still_look_us();
    const int64_t at_us = picture::VgaFrameStartUs(picture::VgaFrameAt(pacer.next_due_us()) + 2);
    pacer.pass_over(at_us);
    EXPECT_EQ(pacer.next_due_us(), picture::VgaFrameStartUs(picture::VgaFrameAt(at_us) + 1));
    EXPECT_EQ(pacer.still_look_us(), std::max(still_look_us, pacer.next_due_us()));
    // 1007 frames are exactly 14.368 s; the one after starts 14268.12 us later.
    EXPECT_EQ(picture::VgaFrameStartUs(1007), 14'368'000);
    EXPECT_EQ(picture::VgaFrameStartUs(1008), 14'368'000 + 14'269);
    EXPECT_NEAR(1e6 / (picture::VgaFrameStartUs(1'000'000) / 1e6), pc::kVgaTextRefreshHz, 1e-6);
}

// The closing line as the show leaves it, in green and light green on a black screen.
pc::Frame ClosingFrame() {
    pc::Frame frame;
    for (int i = 0; i < 16; ++i)
        frame.colors[i] = pc::PowerOnDacColor(pc::Vga::palette_register(i));
    const std::string line = "Velvet Circuits \xFE (212)555-0196";
    for (size_t i = 0; i < line.size(); ++i)
        frame.cells[i] = {static_cast<uint8_t>(line[i]),
                          static_cast<uint8_t>(line[i] == '\xFE' ? 10 : 2)};
    frame.cursor_column = 78;
    return frame;
}

TEST(TerminalPresenter, HandingBackKeepsTheClosingLineInExactColoursAndPutsThePaletteBack) {
    terminal::SavedPalette saved;
    for (int i = 0; i < 16; ++i) {
        const pc::Rgb8 theme = testing_terminal::VirtualTerminal::theme()[i];
        char color_text[32];
        std::snprintf(color_text, sizeof color_text, "rgb:%02x%02x/%02x%02x/%02x%02x", theme.red,
                      theme.red, theme.green, theme.green, theme.blue, theme.blue);
        saved.color_texts[i] = color_text;
    }
    for (const bool palette_complete : {true, false}) {
        if (!palette_complete) saved.color_texts[4].clear();
        for (const terminal::ColorMode mode :
             {terminal::ColorMode::kPalette, terminal::ColorMode::kTruecolor}) {
            const std::string name = std::string(terminal::ColorModeName(mode)) +
                                     (palette_complete ? "" : ", palette read back in part");
            testing_terminal::VirtualTerminal terminal(80, 30);
            terminal::ScreenEncoder encoder(mode, 3);
            const pc::Frame frame = ClosingFrame();
            std::string bytes;
            encoder.encode(frame, bytes);
            terminal.feed(bytes);
            terminal.feed(encoder.hand_back(frame, terminal::ColorMode::kTruecolor,
                                            saved.restore_sequence()));
            ASSERT_TRUE(terminal.errors().empty()) << name << ": " << terminal.errors().front();
            EXPECT_EQ(terminal.palette(2), testing_terminal::VirtualTerminal::theme()[2]) << name;
            EXPECT_EQ(terminal.palette(10), testing_terminal::VirtualTerminal::theme()[10]) << name;
            EXPECT_EQ(terminal.resolve(terminal.cell(0, 2).foreground), (pc::Rgb8{0, 170, 0}))
                << name;
            EXPECT_EQ(terminal.resolve(terminal.cell(16, 2).foreground), (pc::Rgb8{85, 255, 85}))
                << name;
            EXPECT_EQ(terminal.resolve(terminal.cell(40, 20).background), (pc::Rgb8{0, 0, 0}))
                << name;
            EXPECT_EQ(terminal.cursor_row(), 3) << name;  // region row 2
            EXPECT_EQ(terminal.cursor_column(), 0) << name;
            EXPECT_TRUE(terminal.cursor_visible()) << name;
            EXPECT_FALSE(terminal.in_sync()) << name;
            // What the shell prints next comes in its own colours.
            terminal.feed("$ ");
            EXPECT_EQ(terminal.cell(0, 3).foreground, testing_terminal::Color{}) << name;
            EXPECT_EQ(terminal.cell(0, 3).background, testing_terminal::Color{}) << name;
        }
    }
}

TEST(TerminalPresenter, TheLinuxConsoleGetsItsOwnPaletteBackAndKeepsTheClosingLine) {
    // The console cannot show colours outside its palette, so the closing line stays in
    // palette entries, which its reset makes the standard text colours again.
    testing_terminal::VirtualTerminal terminal(80, 30);
    terminal::ScreenEncoder encoder(terminal::ColorMode::kPalette, 3);
    encoder.set_palette_sequences(terminal::PaletteSequences::kLinuxConsole);
    encoder.set_synchronized(false);
    pc::Frame frame = ClosingFrame();
    frame.colors[2] = {0, 21, 0};  // still fading in
    std::string bytes;
    encoder.encode(frame, bytes);
    terminal.feed(bytes);
    EXPECT_EQ(terminal.palette(2), (pc::Rgb8{0, 85, 0}));
    frame.colors[2] = {0, 42, 0};
    const std::string hand_back =
        encoder.hand_back(frame, std::nullopt, terminal::kLinuxConsolePaletteReset);
    EXPECT_EQ(hand_back, "\x1b]P200aa00\x1b]R\x1b[0m\r\n\x1b[J\x1b[?25h");
    terminal.feed(hand_back);
    ASSERT_TRUE(terminal.errors().empty()) << terminal.errors().front();
    EXPECT_EQ(terminal.palette(2), testing_terminal::VirtualTerminal::theme()[2]);
    EXPECT_EQ(terminal.cell(0, 2).foreground,
              (testing_terminal::Color{testing_terminal::Color::Kind::kPalette, {}, 2}));
    EXPECT_EQ(terminal.cell(16, 2).foreground,
              (testing_terminal::Color{testing_terminal::Color::Kind::kPalette, {}, 10}));
    EXPECT_EQ(terminal.cursor_row(), 3);
    EXPECT_EQ(terminal.cursor_column(), 0);
}

}  // namespace
