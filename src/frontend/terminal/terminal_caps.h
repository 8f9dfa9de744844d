#pragma once
// What the user's terminal can do, and the choice of colour mode made from it: the
// environment's promises (COLORTERM, terminfo), a forced mode for tests, and the replies
// to the queries sent at start (palette entries, cursor position, device attributes).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/terminal/screen_encoder.h"

namespace frontend {

// VELVET1_TERMINAL_MODE: "truecolor", "palette" or "256"; anything else is refused.
inline constexpr char kForcedModeVariable[] = "VELVET1_TERMINAL_MODE";
std::optional<ColorMode> ParseColorMode(std::string_view name);

// Whether 24-bit SGR colours can be trusted: COLORTERM says so, or terminfo has RGB or
// Tc. Under a screen* TERM, COLORTERM comes from the outer terminal and is not believed.
bool HasDirectColor(std::string_view term, std::string_view colorterm, bool terminfo_rgb);

// terminfo's RGB or Tc capability for `term` (false when it has no entry).
bool TerminfoHasRgb(const std::string& term);

struct TerminalTraits {
    std::optional<ColorMode> forced_mode;
    bool direct_color = false;
    bool palette_readable = false;  // all 16 palette entries answered
};

// Palette mode where the palette could be read back, else truecolor, else 256 colours.
ColorMode ChooseColorMode(const TerminalTraits& traits);
// The mode that shows exact colours without touching the palette.
ColorMode DirectColorMode(const TerminalTraits& traits);

// The queries sent at start: each palette entry 0-15 (OSC 4), the cursor position
// (DSR 6) and last the primary device attributes, which every terminal answers, so its
// reply marks the end of the others.
std::string StartQueries(bool ask_palette);

struct TerminalReply {
    enum class Kind { kPaletteColor, kCursorPosition, kDeviceAttributes, kKey };
    Kind kind = Kind::kKey;
    int index = 0;            // palette entry
    std::string color_text;   // as the terminal wrote it, e.g. "rgb:ffff/0000/0000"
    int row = 0, column = 0;  // 1-based cursor position
    char key = 0;             // an input byte that is no part of a reply
};

// Splits terminal input into replies and key bytes. Bytes of unknown escape sequences
// are dropped; a control byte inside one ends it and counts as a key.
class ReplyParser {
  public:
    void Feed(std::string_view bytes, std::vector<TerminalReply>& out);

  private:
    enum class State { kGround, kEscape, kCsi, kOsc, kOscEscape };
    void FinishCsi(char final_byte, std::vector<TerminalReply>& out);
    void FinishOsc(std::vector<TerminalReply>& out);

    static constexpr size_t kMaxSequence = 256;
    State state_ = State::kGround;
    std::string sequence_;
};

// A colour text this port can hand back to the terminal unchanged: rgb:h/h/h with one
// to four hex digits each.
bool IsRgbColorText(std::string_view color_text);

// The palette as found, from the replies: an entry stays empty when it did not come.
struct SavedPalette {
    std::array<std::string, 16> color_texts;
    bool complete() const;
    // Bytes that put every saved entry back; OSC 104 (reset to the terminal's defaults)
    // where one is missing.
    std::string RestoreSequence() const;
};

}  // namespace frontend
