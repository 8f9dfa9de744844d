// The show on the virtual clock: the screens at the moments that matter, the fader
// targets of the travelling shades, the closing line and the event counts of a whole run,
// each expectation worked out from the script's own tables rather than from a run.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame_text.h"
#include "palette/dac.h"
#include "palette/effects.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/program_image.h"
#include "pc/vga.h"
#include "show/program.h"
#include "trace/trace_writer.h"

namespace {

using show::ShowStep;

constexpr std::string_view kBoardName = "Velvet Circuits ";

// One text of the board page. Column and row count from 1, as on the console; delay_ms is the wait
// between reveal steps, by which ExpectedRevealWaits groups the entries.
struct PageText {
    int column, row;
    std::string text;
    int delay_ms;
    bool new_ramp;  // false: the colours of the text before stay
};

// The board page as its script lists it: "─" C4h, "═" CDh, the divider 25 "│" (B3h).
const std::vector<PageText> kPage = {
    {4, 3, "\xC4\xCD\xCD\xCD NETS \xCD\xCD\xCD\xC4", 50, true},
    {4, 4, "[ORBiT ]NET", 50, true},
    {4, 5, "[CYBER ]NET", 50, true},
    {4, 6, "[CINDER]NET", 50, true},
    {4, 8, "\xC4\xCD\xCD\xCD FILES \xCD\xCD\xCD\xC4", 50, true},
    {4, 9, "1.28GIG online", 50, true},
    {4, 10, "0-30 days QUALITY software", 50, true},
    {4, 11, "No windows software accepted", 50, true},
    {4, 13, "\xC4\xCD\xCD\xCD DOORS \xCD\xCD\xCD\xC4", 50, true},
    {4, 14, "InterBBS BRE", 50, true},
    {4, 15, "Exitilius", 50, true},
    {4, 16, "The Arcadian Legends", 50, true},
    {4, 17, "Vampires: Children of Darkness", 50, true},
    {4, 18, "Dog World", 50, true},
    {4, 19, "The Labyrinth . . . and MORE!", 50, true},
    {40, 1, std::string(25, '\xB3'), 50, true},
    {44, 3, "WHQ of Lanternwork Productions", 50, true},
    {44, 4, "(Programming group)", 50, false},
    {44, 6, "Home of cYCLONE", 50, true},
    {44, 7, "(Enhanced BBS listing)", 50, false},
    {44, 9, "\xC4\xCD\xCD\xCD Distro site \xCD\xCD\xCD\xC4", 50, true},
    {44, 10, "Waste of Talent", 50, true},
    {44, 11, "Entropy Productions", 50, true},
    {44, 12, "Crazy Arts", 50, true},
    {44, 13, "Crazy Guys", 50, true},
    {44, 14, "GBP", 50, true},
    {44, 16, "And not to mention,", 100, true},
    {44, 17, "Home to the GRiM PELiCAN", 100, true},
    {44, 19, "See you soon . . .", 100, true},
};
// Index in kPage of the divider, the one entry that runs down the screen instead of across.
// Inserting or removing an entry before it means changing this number.
constexpr int kDividerIndex = 15;

struct Piece {
    std::string text;
    uint8_t attribute;
};
const std::vector<Piece> kClosingPieces = {
    {"Velvet Circuits", 0x02},
    {" \xFE ", 0x0A},
    {"(212)555-0196", 0x02},
    {" \xFE ", 0x0A},
    {"Code - Cinder Kite", 0x02},
    {" \xFE ", 0x0A},
    {"Codename \"GRiM PELiCAN\"", 0x02},
};

// Six-bit components, 0 to 63. Colour 6 is {42, 21, 0}, brown, not the {42, 42, 0} that the
// pattern of its neighbours would give.
const pc::Rgb6 kStandardColors[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                      {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// Remainder that stays in 0 to divisor - 1 for a negative value too, where C++ % keeps the sign:
// Mod(-24, 16) goes from -8 to 8. Needed because column - row drops below zero.
int Mod(int value, int divisor) {
    return ((value % divisor) + divisor) % divisor;
}

// Calls back on each wait the show asks for, with the count of waits of that length.
struct WaitWatcher : pc::ShowObserver {
    std::map<int, int> counts;
    std::function<void(int delay_ms, int count)> on_each;
    void on_wait(int delay_ms) override {
        // Counted before the callback, so the first wait of a length arrives as count 1.
        const int count = ++counts[delay_ms];
        if (on_each) on_each(delay_ms, count);
    }
};

// Gives each test a fresh clock, machine and program. The members are declared in this order
// because the machine takes the clock and the program takes the machine.
class ShowRun : public ::testing::Test {
  protected:
    pc::Frame frame() const { return pc::SampleFrame(machine.vga()); }
    pc::Rgb6 text_color(int color) const { return machine.vga().attribute_color(color); }

    pc::VirtualClock clock;
    pc::Machine machine{clock};
    show::Program program{machine};
};

TEST_F(ShowRun, BannerLineThenTheScreenFoundAtStartFadesToBlack) {
    const std::string banner = "VELVET1 v1.01 \xFE By CINDER KITE \xFE Released 24/11/1996";
    pc::Frame after_banner;
    std::vector<pc::Rgb6> colors_after_fade;
    program.set_step_hook([&](ShowStep step) {
        // The hook is called as a step begins, so HideCursor shows what the banner left and
        // OpeningScene what the first fade left.
        if (step == ShowStep::HideCursor) after_banner = frame();
        if (step == ShowStep::OpeningScene)
            for (int c = 0; c < 16; ++c) colors_after_fade.push_back(text_color(c));
    });
    ASSERT_EQ(program.Run(), 0);
    ASSERT_EQ(banner.size(), 52u);
    for (int column = 0; column < 80; ++column) {
        const uint8_t want = column < 52 ? static_cast<uint8_t>(banner[column]) : ' ';
        EXPECT_EQ(after_banner.cell(column, 0), (pc::TextCell{want, 0x07})) << column + 1;
    }
    EXPECT_EQ(after_banner.cursor_column, 0);
    EXPECT_EQ(after_banner.cursor_row, 1);
    ASSERT_EQ(colors_after_fade.size(), 16u);
    for (const pc::Rgb6& color : colors_after_fade) EXPECT_EQ(color, (pc::Rgb6{0, 0, 0}));
}

TEST_F(ShowRun, NamePatternCoversTheScreenWithoutScrolling) {
    pc::Frame woven;
    std::vector<pc::Rgb6> colors_at_pattern;
    program.set_step_hook([&](ShowStep step) {
        // The pattern is sampled as the next step begins; the colours are black by then, so only
        // the cells can show that it was drawn.
        if (step != ShowStep::BoardPage) return;
        woven = frame();
        for (int c = 0; c < 16; ++c) colors_at_pattern.push_back(text_color(c));
    });
    ASSERT_EQ(program.Run(), 0);

    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            const pc::TextCell cell = woven.cell(column - 1, row - 1);
            // The name slides one place right on each row. Column 1, row 25 gives Mod(-24, 16) =
            // 8, the 'i'; column 80, row 25 gives 55 mod 16 = 7, the 'C'.
            ASSERT_EQ(cell.character, kBoardName[Mod(column - row, 16)]) << column << "," << row;
            // Attributes run from 1 to 15 and skip 0, the background: column 80, row 25 gives 103
            // mod 15 + 1 = 14.
            ASSERT_EQ(cell.attribute, Mod(column + row - 2, 15) + 1) << column << "," << row;
        }
    EXPECT_EQ(woven.cell(0, 1).character, ' ');
    EXPECT_EQ(woven.cell(0, 24).character, 'i');
    EXPECT_EQ(woven.cell(79, 24), (pc::TextCell{'C', 14}));
    // A scroll after the bottom right cell would have moved the top row away; the 'V' still stands
    // in the corner.
    EXPECT_EQ(woven.cell(0, 0), (pc::TextCell{'V', 1}));
    for (const pc::Rgb6& color : colors_at_pattern) EXPECT_EQ(color, (pc::Rgb6{0, 0, 0}));
}

TEST_F(ShowRun, NameIsWrittenWhileEveryColourIsWhite) {
    int stores_on_white = 0;
    bool in_opening = false;
    program.set_step_hook([&](ShowStep step) { in_opening = step == ShowStep::OpeningScene; });
    const pc::Subscription cell_watch =
        machine.vga().add_cell_observer([&](int, int, pc::TextCell cell) {
            // Blanks also come from clearing and C4h from the line drawn before the name, so
            // neither tells that the name is being written.
            if (!in_opening || cell.character == ' ' || cell.character == 0xC4) return;
            // A failed ASSERT returns from this lambda only: the store stays uncounted and the
            // show runs on.
            for (int c = 0; c < 16; ++c) ASSERT_EQ(text_color(c), (pc::Rgb6{63, 63, 63})) << c;
            ++stores_on_white;
        });
    ASSERT_EQ(program.Run(), 0);
    // Every cell but the 2000 / 16 * 2 blanks of the strip.
    EXPECT_EQ(stores_on_white, 2000 - 2000 / 16 * 2);
}

// Emergence: 50 passes of 30 ms; then 35 passes of 10 steps of 30 ms each.
TEST_F(ShowRun, TravellingShadesMoveOneColourOnEachPass) {
    constexpr int kEmergePasses = 50;
    constexpr int kTravelSteps = 10;
    WaitWatcher watcher;
    int passes_checked = 0;
    std::vector<std::string> off_teal;
    watcher.on_each = [&](int delay_ms, int count) {
        if (delay_ms != 30 || count < kEmergePasses) return;
        const palette::FaderArray& faders = program.stage().text_faders;
        if (count == kEmergePasses) {
            EXPECT_EQ(text_color(0), (pc::Rgb6{0, 0, 0}));
            // A staircase of blues, from 63 at colour 1 down to 35 at colour 15.
            for (int i = 1; i <= 15; ++i) EXPECT_EQ(faders[i].TargetBlue, 65 - 2 * i) << i;
        }
        for (int i = 1; i <= 15; ++i) {
            const pc::Rgb6 shown = text_color(i);
            // Read after each step, not only at the end of a pass, so red and green must hold
            // still on the way too. The readings are gathered and reported once at the end.
            if (shown.red != 3 || shown.green != 48)
                off_teal.push_back(std::to_string(count) + ":" + std::to_string(i));
        }
        // Targets are checked at the last step of a pass: wait 60 ends pass 1, wait 400 ends pass
        // 35.
        if (count == kEmergePasses || (count - kEmergePasses) % kTravelSteps != 0) return;
        const int pass = (count - kEmergePasses) / kTravelSteps;
        for (int i = 1; i <= 15; ++i) {
            const palette::PaletteFader& fader = faders[i];
            EXPECT_EQ(fader.TargetRed, 3);
            EXPECT_EQ(fader.TargetGreen, 48);
            // Fourteen blues, 61 down to 35, go round. In pass 1 colour 1 has 61 and colour 2 has
            // 59; in pass 2 colour 1 has 59, so the shade has moved down by one colour. Colour 15
            // is 14 away from colour 1 and shares its value.
            EXPECT_EQ(fader.TargetBlue, 61 - 2 * Mod(i + pass - 2, 14))
                << "pass " << pass << " colour " << i;
        }
        EXPECT_EQ(faders[15].TargetBlue, faders[1].TargetBlue) << "pass " << pass;
        ++passes_checked;
    };
    const pc::Subscription observing = machine.add_observer(&watcher);
    ASSERT_EQ(program.Run(), 0);
    // Shows that the checks in the callback ran; without waits of 30 ms they would be skipped in
    // silence.
    EXPECT_EQ(passes_checked, 35);
    EXPECT_TRUE(off_teal.empty()) << off_teal.size() << " readings left red 3, green 48, first "
                                  << off_teal.front();
}

TEST_F(ShowRun, BoardPageAfterItsLastReveal) {
    WaitWatcher watcher;
    pc::Frame page;
    pc::Rgb6 background;
    watcher.on_each = [&](int delay_ms, int) {
        // The 2000 ms wait marks the finished page and comes once, which the count below confirms.
        // The frame has to be taken here because the page has faded to black by the closing step.
        if (delay_ms != 2000) return;
        page = frame();
        background = text_color(0);
    };
    const pc::Subscription observing = machine.add_observer(&watcher);
    bool end_checked = false;
    program.set_step_hook([&](ShowStep step) {
        if (step != ShowStep::ClosingLine) return;
        for (int c = 0; c < 16; ++c) EXPECT_EQ(text_color(c), (pc::Rgb6{0, 0, 0})) << c;
        const pc::TextWindow& window = machine.console().window();
        EXPECT_EQ(window.left + window.top, 0);
        // The window counts from 0 while WhereX and WhereY count from 1, so the full screen ends
        // at 79 and 24 and the cursor's home is 1, 1.
        EXPECT_EQ(window.right, 79);
        EXPECT_EQ(window.bottom, 24);
        EXPECT_EQ(machine.console().WhereX(), 1);
        EXPECT_EQ(machine.console().WhereY(), 1);
        end_checked = true;
    });
    ASSERT_EQ(program.Run(), 0);
    ASSERT_EQ(watcher.counts[2000], 1);
    EXPECT_TRUE(end_checked);

    // Every revealed character ends in text colour 15 on background 0.
    std::vector<std::string> expected(25, std::string(80, ' '));
    for (size_t i = 0; i < kPage.size(); ++i)
        for (size_t j = 0; j < kPage[i].text.size(); ++j) {
            const bool down = static_cast<int>(i) == kDividerIndex;
            const int column = kPage[i].column + (down ? 0 : static_cast<int>(j));
            const int row = kPage[i].row + (down ? static_cast<int>(j) : 0);
            // Checks kPage itself: a left-hand text has to end before the divider in column 40, a
            // right-hand one by column 80.
            ASSERT_LE(column, down ? 40 : (kPage[i].column < 40 ? 39 : 80));
            expected[row - 1][column - 1] = kPage[i].text[j];
        }
    for (int row = 0; row < 25; ++row)
        for (int column = 0; column < 80; ++column) {
            const pc::TextCell cell = page.cell(column, row);
            const bool blank = expected[row][column] == ' ';
            EXPECT_EQ(cell.character, static_cast<uint8_t>(expected[row][column]))
                << column + 1 << "," << row + 1;
            // A blank shows no foreground colour, so its attribute is left out of the comparison.
            if (!blank) {
                EXPECT_EQ(cell.attribute, 0x0F) << column + 1 << "," << row + 1;
            }
        }
    for (int row = 0; row < 25; ++row) EXPECT_EQ(page.cell(39, row).character, 0xB3);
    EXPECT_EQ(background, (pc::Rgb6{23, 31, 32}));
    velvet_test::ExpectMatchesGolden(page, "board_page.txt");
}

TEST_F(ShowRun, ClosingLineStaysOnScreenInTheStandardColours) {
    ASSERT_EQ(program.Run(), 0);
    const pc::Frame last = frame();
    // Starts as blanks in 0Fh, so the two columns after the 78 written ones are checked as well.
    std::vector<pc::TextCell> want(80, pc::TextCell{' ', 0x0F});
    size_t column = 0;
    for (const Piece& piece : kClosingPieces)
        for (char c : piece.text) want[column++] = {static_cast<uint8_t>(c), piece.attribute};
    ASSERT_EQ(column, 78u);
    for (size_t i = 0; i < 80; ++i) EXPECT_EQ(last.cell(static_cast<int>(i), 0), want[i]) << i + 1;
    for (int row = 1; row < 25; ++row)
        for (int column = 0; column < 80; ++column)
            EXPECT_EQ(last.cell(column, row).character, ' ') << column + 1 << "," << row + 1;
    EXPECT_EQ(last.cursor_column, 78);
    EXPECT_EQ(last.cursor_row, 0);
    EXPECT_TRUE(last.cursor_visible());
    EXPECT_EQ(last.cursor_start, 6);
    EXPECT_EQ(last.cursor_end, 7);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(last.colors[c], kStandardColors[c]) << c;
    velvet_test::ExpectMatchesGolden(last, "final_screen.txt");
}

// Steps needed to reveal the entries of one delay. A character passes through 15 draws and the
// next one starts a step later, so n characters take n + 14 steps: "GBP" takes 17.
int ExpectedRevealWaits(int delay_ms) {
    int waits = 0;
    for (const PageText& entry : kPage)
        if (entry.delay_ms == delay_ms) waits += static_cast<int>(entry.text.size()) + 14;
    return waits;
}

TEST(ShowTrace, CountsFollowTheScript) {
    pc::VirtualClock clock;
    std::ostringstream text;
    trace::TraceWriter writer(text);
    pc::Machine machine(clock);
    writer.attach(machine);
    ASSERT_EQ(show::RunVelvet1(machine), 0);

    std::map<std::string, int> kinds;
    std::map<int, int> waits, pauses;
    std::vector<std::string> events;
    std::string last;
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);) {
        last = line;
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        ++kinds[kind];
        int value = 0;
        if (kind == "wait" && fields >> value) ++waits[value];
        if (kind == "pause" && fields >> value) ++pauses[value];
        // Music and break lines are left out here, so the checks on the first and last event below
        // concern the cursor and slices only.
        if (kind == "cursor" || kind == "slice") events.push_back(line);
    }

    // Three fades to black, 2200 passes in all, each storing the 16 colours: 35200 stores.
    const int fade_all_passes = 200 + 1000 + 1000;
    int ramps = 0, revealed_characters = 0;
    for (const PageText& entry : kPage) {
        ramps += entry.new_ramp ? 1 : 0;
        revealed_characters += static_cast<int>(entry.text.size());
    }
    // Per ramp: colour 1, then 14 fader steps each writing its entry and the next colour,
    // then colour 1 again.
    const int ramp_writes = ramps * (1 + 14 * 2 + 1);
    // Emergence stores 16 colours in each of 50 passes, the travel 15 in each of 350 steps, since
    // the background, colour 0, takes no part in it.
    const int opening_writes = 16 + 20 + 16 + 50 * 16 + 35 * 10 * 15;
    const int board_writes = 1000 + ramp_writes;
    const int closing_writes = 16;
    EXPECT_EQ(kinds["dac"], fade_all_passes * 16 + opening_writes + board_writes + closing_writes);

    // Banner, four clears, the line and its wipe, the woven name, 15 draws of every
    // revealed character, the closing line; a scroll would add 2000 more.
    EXPECT_EQ(kinds["cell"], 52 + 4 * 2000 + 80 + 80 + 2000 + 15 * revealed_characters + 78);

    const std::map<int, int> want_waits = {{2, 80 + 1000},
                                           {10, 20},
                                           {30, 50 + 35 * 10},
                                           {50, ExpectedRevealWaits(50)},
                                           {100, ExpectedRevealWaits(100)},
                                           {2000, 1}};
    EXPECT_EQ(waits, want_waits);
    if (palette::kFadeAllToBlackPassPauseMs > 0) {
        EXPECT_EQ(pauses,
                  (std::map<int, int>{{palette::kFadeAllToBlackPassPauseMs, fade_all_passes}}));
    }
    EXPECT_EQ(last, "exit 0");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "cursor 0");
    EXPECT_EQ(events.back(), "cursor 1");
    for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i], "slice") << i;
}

// The show's length on the clock: every wait and pause laid end to end, then the closing
// wait, which ends on the first reading three seconds of the day later.
TEST(ShowTrace, NominalLengthIsTheSumOfItsWaitsPlusTheClosingWait) {
    struct Timer : pc::ShowObserver {
        pc::Clock& clock;
        explicit Timer(pc::Clock& c) : clock(c) {}
        // The value -1 stands for not seen yet, so a slice at time 0 would still count as the
        // first.
        int64_t paced_us = 0, first_slice_us = -1, exit_us = -1;
        void on_wait(int ms) override { paced_us += int64_t{ms} * 1000; }
        void on_pause(int ms) override { paced_us += int64_t{ms} * 1000; }
        void on_event(pc::EventReport event) override {
            if (event.event == pc::ShowEvent::kTimeSlice && first_slice_us < 0)
                first_slice_us = clock.now_us();
        }
        void on_exit(int) override { exit_us = clock.now_us(); }
    };
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    Timer timer(clock);
    const pc::Subscription observing = machine.add_observer(&timer);
    ASSERT_EQ(show::RunVelvet1(machine), 0);

    // Adds up the same waits as CountsFollowTheScript, length times count; 400 is 50 + 35 * 10.
    int64_t want_paced_ms = (80 + 1000) * 2 + 20 * 10 + 400 * 30 + ExpectedRevealWaits(50) * 50 +
                            ExpectedRevealWaits(100) * 100 + 2000;
    want_paced_ms += int64_t{2200} * palette::kFadeAllToBlackPassPauseMs;
    EXPECT_EQ(timer.paced_us, want_paced_ms * 1000);
    // Equal only if the clock moves solely during the waits and pauses: the work between them
    // takes no virtual time.
    EXPECT_EQ(timer.first_slice_us, timer.paced_us);
    // The virtual day starts at noon: the wait ends on the first tick at or after the
    // start of the third second after the one it began in.
    const int64_t noon_us = int64_t{12} * 3600 * 1'000'000;
    // Whole second of the day: a first slice at 10.4 s gives 43210, so the wait aims at 43213,
    // which is 13.0 s into the run and 2.6 s after the wait began.
    const int64_t start_second = (noon_us + timer.first_slice_us) / 1'000'000;
    const int64_t end_us = (start_second + 3) * 1'000'000 - noon_us;
    // Asking for the ticks up to end_us - 1 and adding one picks a tick that falls exactly on
    // end_us, instead of the one after it.
    const int64_t end_tick = pc::Scheduler::ticks_by(end_us - 1) + 1;
    EXPECT_EQ(timer.exit_us, pc::Scheduler::tick_time_us(end_tick));
}

TEST(ShowErrorPath, ARunTimeErrorMidShowSkipsTheShutdownSteps) {
    pc::VirtualClock clock;
    std::ostringstream text;
    trace::TraceWriter writer(text);
    pc::Machine machine(clock);
    writer.attach(machine);
    show::Program program(machine);
    program.set_step_hook([](ShowStep step) {
        // Raised as BoardPage begins: the cursor is already hidden and the closing wait not yet
        // reached, so "cursor 0" is in the trace and neither "slice" nor "cursor 1" is.
        if (step == ShowStep::BoardPage) pc::RunError(201, pc::image::kFaderTargetRange);
    });
    EXPECT_EQ(program.Run(), 201);
    const std::string trace = text.str();
    EXPECT_NE(trace.find("cursor 0\n"), std::string::npos);
    EXPECT_EQ(trace.find("cursor 1\n"), std::string::npos);
    EXPECT_EQ(trace.find("slice\n"), std::string::npos);
    EXPECT_TRUE(trace.ends_with("\nexit 201\n"));
    EXPECT_EQ(machine.exit().exit_code, 201);
}

}  // namespace
