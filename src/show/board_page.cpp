/*
 * Shows one page of texts on a coloured background, driven by the kBoardTexts table. The
 * background fades in first; then each entry is revealed at its position in table order: left
 * column, divider, right column. After a pause everything fades to black and the text window is
 * reset. Table order is therefore display order, and it also decides which colour an entry without
 * its own takes over.
 */
#include "show/board_page.h"

#include <string>

namespace show {

namespace {

constexpr uint16_t kBackgroundFadeSteps = 1000;
constexpr uint8_t kBackgroundFadeDelayMs = 2;
// Reading time after the last text, in milliseconds: two seconds.
constexpr uint16_t kHoldMs = 2000;
constexpr uint16_t kFinalFadeSteps = 1000;

using palette::DacColor;

// The column divider: 25 "│", revealed downwards from the top row.
constexpr std::string_view kDivider =
    "\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3\xB3"
    "\xB3\xB3\xB3";

// An entry without a colour leaves the ramp as it is, so "(Programming group)" appears in the {56,
// 35, 46} of the line above it. The first entry needs a colour of its own, or it would show in
// whatever ramp was set before this page.
void SetRamp(Stage& stage, const BoardText& entry) {
    if (entry.ramp)
        stage.effects.SetColorRamp(entry.ramp->red, entry.ramp->green, entry.ramp->blue);
}

}  // namespace

// "─" is C4h, "═" CDh.
const std::array<BoardText, 29> kBoardTexts = {{
    {4, 3, DacColor{57, 47, 31}, "\xC4\xCD\xCD\xCD NETS \xCD\xCD\xCD\xC4", 0, 50},
    {4, 4, DacColor{0, 39, 57}, "[ORBiT ]NET", 0, 50},
    {4, 5, DacColor{62, 38, 63}, "[CYBER ]NET", 0, 50},
    {4, 6, DacColor{23, 54, 27}, "[CINDER]NET", 0, 50},
    {4, 8, DacColor{54, 23, 5}, "\xC4\xCD\xCD\xCD FILES \xCD\xCD\xCD\xC4", 0, 50},
    {4, 9, DacColor{63, 35, 0}, "1.28GIG online", 0, 50},
    {4, 10, DacColor{63, 44, 63}, "0-30 days QUALITY software", 0, 50},
    {4, 11, DacColor{63, 46, 54}, "No windows software accepted", 0, 50},
    {4, 13, DacColor{24, 55, 61}, "\xC4\xCD\xCD\xCD DOORS \xCD\xCD\xCD\xC4", 0, 50},
    {4, 14, DacColor{46, 48, 61}, "InterBBS BRE", 0, 50},
    {4, 15, DacColor{42, 63, 0}, "Exitilius", 0, 50},
    {4, 16, DacColor{63, 63, 63}, "The Arcadian Legends", 0, 50},
    {4, 17, DacColor{51, 63, 34}, "Vampires: Children of Darkness", 0, 50},
    {4, 18, DacColor{57, 57, 11}, "Dog World", 0, 50},
    {4, 19, DacColor{32, 63, 32}, "The Labyrinth . . . and MORE!", 0, 50},
    {40, 1, DacColor{63, 44, 0}, kDivider, 2, 50},
    {44, 3, DacColor{56, 35, 46}, "WHQ of Lanternwork Productions", 0, 50},
    {44, 4, std::nullopt, "(Programming group)", 0, 50},
    {44, 6, DacColor{50, 7, 36}, "Home of cYCLONE", 0, 50},
    {44, 7, std::nullopt, "(Enhanced BBS listing)", 0, 50},
    {44, 9, DacColor{51, 43, 39}, "\xC4\xCD\xCD\xCD Distro site \xCD\xCD\xCD\xC4", 0, 50},
    {44, 10, DacColor{26, 25, 46}, "Waste of Talent", 0, 50},
    {44, 11, DacColor{42, 43, 39}, "Entropy Productions", 0, 50},
    {44, 12, DacColor{12, 55, 26}, "Crazy Arts", 0, 50},
    {44, 13, DacColor{6, 45, 46}, "Crazy Guys", 0, 50},
    {44, 14, DacColor{56, 55, 36}, "GBP", 0, 50},
    {44, 16, DacColor{1, 62, 49}, "And not to mention,", 0, 100},
    {44, 17, DacColor{54, 58, 0}, "Home to the GRiM PELiCAN", 0, 100},
    {44, 19, DacColor{62, 60, 47}, "See you soon . . .", 0, 100},
}};

// The cursor goes to the next text before its colours are set up; the reveal leaves the
// cursor where it started, so each position is where the text begins.
void BoardPage(Stage& stage) {
    pc::Console& console = stage.console;
    console.ClrScr();
    // The background is text colour 0. Its DAC register is looked up in TextColorToDac, because
    // the fade works on DAC registers and not on text colours.
    palette::PaletteFader& background = stage.text_faders[0];
    background.FadeTo(stage.dac, palette::TextColorToDac[0], kBoardBackground.red,
                      kBoardBackground.green, kBoardBackground.blue, kBackgroundFadeSteps);
    background.FadeRun(stage.dac, kBackgroundFadeDelayMs);

    // The loop prepares only the text that follows, so the first one gets its ramp and position
    // here.
    SetRamp(stage, kBoardTexts[0]);
    console.GotoXY(kBoardTexts[0].column, kBoardTexts[0].row);
    for (size_t i = 0; i < kBoardTexts.size(); ++i) {
        const BoardText& entry = kBoardTexts[i];
        stage.effects.RevealText(std::string(entry.text), entry.reveal_mode, entry.delay_ms);
        // The last text has no successor; without this test the loop would read entry 29, past the
        // end of the table.
        if (i + 1 < kBoardTexts.size()) {
            const BoardText& next = kBoardTexts[i + 1];
            // After "[CINDER]NET" in row 6, for example, the cursor moves to column 4, row 8, and
            // waits there while the ramp for "FILES" is set.
            console.GotoXY(next.column, next.row);
            SetRamp(stage, next);
        }
    }
    console.Delay(kHoldMs);
    stage.effects.FadeAllToBlack(kFinalFadeSteps);
    // Window coordinates count from 1, so this is the full 80x25 screen for whatever is shown
    // next.
    console.SetWindow(1, 1, 80, 25);
}

}  // namespace show
