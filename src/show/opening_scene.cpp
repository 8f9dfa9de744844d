#include "show/opening_scene.h"

#include <cstdint>

#include "runtime/formatting.h"
#include "textscreen/line_drawing.h"

namespace show {

namespace {

constexpr char kBoardName[] = "Velvet Circuits ";
constexpr size_t kNameStripLength = 80;

constexpr uint8_t kLastColumn = 80;
constexpr uint8_t kLastRow = 25;
constexpr uint8_t kLineRow = 12;
constexpr uint16_t kWipeDelayMs = 2;

constexpr uint16_t kFlashSteps = 20;
constexpr uint8_t kFlashDelayMs = 10;

constexpr uint16_t kEmergeSteps = 50;
constexpr uint16_t kEmergeDelayMs = 30;
constexpr uint8_t kTealRed = 3;
constexpr uint8_t kTealGreen = 48;

constexpr int kTravelPasses = 35;
constexpr uint16_t kTravelSteps = 10;
constexpr uint16_t kTravelDelayMs = 30;

constexpr uint16_t kFinalFadeSteps = 1000;

// Text colours 1..15 run in a cycle; the background colour 0 is never used for the name.
uint8_t NextTextColor(uint8_t color) {
    ++color;
    if (color > 15) color -= 15;
    return color;
}

bool AtBottomRight(const pc::Console& console) {
    return console.WhereX() == kLastColumn && console.WhereY() == kLastRow;
}

void RotateRight(std::string& strip) {
    strip.insert(strip.begin(), strip.back());
    strip.pop_back();
}

void WipeLine(Stage& stage) {
    pc::Console& console = stage.console;
    console.TextBackground(0);
    console.ClrScr();
    stage.dac.ResetTextPalette();
    console.TextColor(15);
    textscreen::DrawHLine(stage.screen, 1, kLastColumn, kLineRow, '1');
    for (uint8_t column = 1; column <= kLastColumn; ++column) {
        console.GotoXY(column, kLineRow);
        console.WriteChar(' ');
        console.Delay(kWipeDelayMs);
    }
}

void FlashWhite(Stage& stage) {
    stage.console.ClrScr();
    palette::PaletteFader& background = stage.text_faders[0];
    background.FadeTo(stage.dac, palette::TextColorToDac[0], 63, 63, 63, kFlashSteps);
    background.FadeRun(stage.dac, kFlashDelayMs);
    for (uint16_t dac_index : palette::TextColorToDac)
        stage.dac.SetDacColor(static_cast<uint8_t>(dac_index), 63, 63, 63);
}

// Each row is the strip shifted one column further right than the row above, so the name
// runs down and to the right while the colour bands run along the other diagonal. The
// bottom-right cell goes straight into text memory, since writing it through the console
// would scroll the screen.
void WeaveName(Stage& stage) {
    pc::Console& console = stage.console;
    console.TextColor(15);
    std::string strip = NameStrip();
    uint8_t color = 0;
    while (!AtBottomRight(console)) {
        color = static_cast<uint8_t>(console.WhereY() - 1);
        size_t index = 0;
        do {
            ++index;
            color = NextTextColor(color);
            console.TextColor(color);
            console.WriteChar(static_cast<uint8_t>(strip[index - 1]));
        } while (!AtBottomRight(console) && index != kNameStripLength);
        if (!AtBottomRight(console)) RotateRight(strip);
    }
    console.TextColor(NextTextColor(color));
    stage.screen.PutCell(kLastColumn, kLastRow, static_cast<uint8_t>(strip[kNameStripLength - 1]));
}

void Emerge(Stage& stage) {
    palette::FaderArray& faders = stage.text_faders;
    faders[0].FadeTo(stage.dac, palette::TextColorToDac[0], 0, 0, 0, kEmergeSteps);
    for (uint8_t i = 1; i <= 15; ++i)
        faders[i].FadeTo(stage.dac, palette::TextColorToDac[i], kTealRed, kTealGreen,
                         static_cast<uint8_t>(65 - 2 * i), kEmergeSteps);
    do {
        for (palette::PaletteFader& fader : faders) fader.FadeStep(stage.dac);
        stage.console.Delay(kEmergeDelayMs);
    } while (!faders[0].Done);
}

// Every colour takes over the shade of the next colour number. The target is read as each
// fader is restarted, so colour 15 takes the shade colour 1 was given in the same pass.
void TravelShades(Stage& stage) {
    palette::FaderArray& faders = stage.text_faders;
    for (int pass = 1; pass <= kTravelPasses; ++pass) {
        for (uint8_t i = 1; i <= 15; ++i) {
            const palette::PaletteFader& next = faders[i == 15 ? 1 : i + 1];
            faders[i].FadeTo(stage.dac, palette::TextColorToDac[i], next.TargetRed,
                             next.TargetGreen, next.TargetBlue, kTravelSteps);
        }
        do {
            for (uint8_t i = 1; i <= 15; ++i) faders[i].FadeStep(stage.dac);
            stage.console.Delay(kTravelDelayMs);
        } while (!faders[15].Done);
    }
}

}  // namespace

std::string NameStrip() {
    std::string strip = kBoardName;
    while (strip.size() < kNameStripLength) strip += strip;
    return runtime::DropLast(strip, static_cast<uint8_t>(strip.size() - kNameStripLength));
}

void OpeningScene(Stage& stage) {
    WipeLine(stage);
    FlashWhite(stage);
    WeaveName(stage);
    Emerge(stage);
    TravelShades(stage);
    stage.effects.FadeAllToBlack(kFinalFadeSteps);
}

}  // namespace show
