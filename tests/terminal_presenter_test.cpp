#include "frontend/terminal/terminal_presenter.h"

#include <gtest/gtest.h>

#include "frontend/terminal/frame_pacer.h"
#include "pc/machine.h"

namespace {

using frontend::KeyAction;

TEST(TerminalPresenter, KeysTypedDuringTheShow) {
    struct Case {
        char key;
        int suspend_byte;
        KeyAction want;
    };
    const Case cases[] = {
        {'\x03', 0x1A, KeyAction::kCtrlC},    {'\x1c', 0x1A, KeyAction::kCtrlBreak},
        {'\x1a', 0x1A, KeyAction::kSuspend},  {'\x1a', -1, KeyAction::kNone},
        {'\x19', 0x19, KeyAction::kSuspend},  {'\x03', 0x03, KeyAction::kCtrlC},
        {'a', 0x1A, KeyAction::kNone},        {'\x1b', 0x1A, KeyAction::kNone},
        {'\r', 0x1A, KeyAction::kNone},       {'\xff', 0xFF, KeyAction::kSuspend},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frontend::ClassifyKey(c.key, c.suspend_byte), c.want) << int(c.key);
}

TEST(TerminalPresenter, TooSmallMessageNamesBothSizes) {
    EXPECT_EQ(frontend::TooSmallMessage(79, 30),
              "needs a terminal of at least 80x25, this one is 79x30");
}

TEST(FramePacer, LooksAtTheScreenOnTheRefreshGridAndOnlyWhenItChanged) {
    pc::Vga vga;
    frontend::FramePacer pacer;
    pc::Frame frame;
    EXPECT_TRUE(pacer.TakeIfChanged(vga, frame));  // the first frame always
    EXPECT_FALSE(pacer.TakeIfChanged(vga, frame));
    vga.set_cursor_position(3, 4);
    EXPECT_TRUE(pacer.TakeIfChanged(vga, frame));
    EXPECT_EQ(frame.cursor_column, 3);
    vga.out_port(pc::kPortDacWriteIndex, 1);
    for (int i = 0; i < 3; ++i) vga.out_port(pc::kPortDacData, 10);
    EXPECT_TRUE(pacer.TakeIfChanged(vga, frame));
    EXPECT_EQ(frame.colors[1], (pc::Rgb6{10, 10, 10}));
    vga.write_word(pc::kColorTextSegment, 0, 0x1F41);
    EXPECT_TRUE(pacer.TakeIfChanged(vga, frame));
    EXPECT_FALSE(pacer.TakeIfChanged(vga, frame));
    pacer.ForceNext();
    EXPECT_TRUE(pacer.TakeIfChanged(vga, frame));

    // 70.086 Hz: never two looks less than 14268 us apart, 70 or 71 in any second.
    int64_t looks = 0, last_due = -1;
    for (int64_t now_us = 0; now_us < 10'000'000; now_us += 997) {
        if (pacer.next_due_us() > now_us) continue;
        if (last_due >= 0) {
            EXPECT_GE(pacer.next_due_us() - last_due, 14'268);
        }
        last_due = pacer.next_due_us();
        ++looks;
        pacer.Advance(now_us);
        EXPECT_GT(pacer.next_due_us(), now_us);
    }
    EXPECT_GE(looks, 700);
    EXPECT_LE(looks, 701);
    // 1007 frames are exactly 14.368 s; the one after starts 14268.12 us later.
    EXPECT_EQ(frontend::FramePacer::RefreshTimeUs(1007), 14'368'000);
    EXPECT_EQ(frontend::FramePacer::RefreshTimeUs(1008), 14'368'000 + 14'269);
    EXPECT_NEAR(1e6 / (frontend::FramePacer::RefreshTimeUs(1'000'000) / 1e6), pc::kVgaTextRefreshHz,
                1e-6);
}

}  // namespace
