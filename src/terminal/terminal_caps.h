#pragma once
// What the user's terminal can do, and the choice of colour mode made from it: the
// environment's promises (COLORTERM, terminfo), a forced mode for tests, and the replies
// to the queries sent at start (palette entries, cursor position, device attributes).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/glyph_table.h"
#include "terminal/screen_encoder.h"

namespace frontend {

// VELVET1_TERMINAL_MODE: "truecolor", "palette" or "256"; anything else is refused.
inline constexpr char kForcedModeVariable[] = "VELVET1_TERMINAL_MODE";
std::optional<ColorMode> ParseColorMode(std::string_view name);

// Whether 24-bit SGR colours can be trusted: COLORTERM says so, or terminfo has RGB or
// Tc. Under a screen* TERM, COLORTERM comes from the outer terminal and is not believed.
bool HasDirectColor(std::string_view term, std::string_view colorterm, bool terminfo_rgb);

// The Linux virtual console (TERM linux or linux-*): it sets its palette with its own
// sequences and answers no palette query.
bool IsLinuxConsole(std::string_view term);

// What terminfo says about `term`.
struct TerminfoFacts {
    bool known = false;              // the entry exists
    bool rgb = false;                // RGB or Tc
    bool cursor_addressing = false;  // cup
    AlternateCharset alternate;      // acsc, smacs, rmacs, enacs
};
TerminfoFacts QueryTerminfo(const std::string& term);

// Null when the show can be drawn on `term`, else why not: TERM=dumb, or an entry without
// cursor addressing. A TERM that terminfo does not know is given the benefit of the doubt.
std::optional<std::string> CannotAddressCursor(const std::string& term, const TerminfoFacts& facts);

struct TerminalTraits {
    std::optional<ColorMode> forced_mode;
    bool direct_color = false;
    bool palette_readable = false;  // all 16 palette entries answered
    bool linux_console = false;
};

// Palette mode where the palette could be read back, else truecolor, else 256 colours.
ColorMode ChooseColorMode(const TerminalTraits& traits);
// The mode that shows exact colours without touching the palette.
ColorMode DirectColorMode(const TerminalTraits& traits);

// What to ask at start besides the cursor position.
struct ProbeRequest {
    bool palette = false;       // each palette entry 0-15 (OSC 4)
    bool direct_color = false;  // an SGR of a direct colour read back, and XTGETTCAP RGB
    bool synchronized = false;  // whether DEC mode 2026 (synchronized output) is known
};

// The colour the direct-colour probe sets and reads back; a terminal that rounds it to
// a palette entry reports something else.
inline constexpr char kProbeSgr[] = "38:2::1:2:3";

// The queries sent at start, the cursor position (DSR 6) among them, and last the primary
// device attributes, which every terminal answers, so its reply marks the end of the
// others. The probe's SGR is reset before the attributes query.
std::string StartQueries(const ProbeRequest& request);

struct TerminalReply {
    enum class Kind {
        kPaletteColor,
        kCursorPosition,
        kDeviceAttributes,
        kSgrReport,   // DECRQSS of SGR answered: `text` holds the parameters
        kCapability,  // XTGETTCAP answered: `text` holds the name, `present` whether known
        kModeReport,  // DECRQM answered: `index` the DEC mode, `value` its state
        kKey
    };
    Kind kind = Kind::kKey;
    int index = 0;  // palette entry or DEC mode
    int value = 0;  // DEC mode state: 0 unknown, 1 set, 2 reset, 3/4 set/reset for good
    bool present = false;
    std::string color_text;  // as the terminal wrote it, e.g. "rgb:ffff/0000/0000"
    std::string text;
    int row = 0, column = 0;  // 1-based cursor position
    char key = 0;             // an input byte that is no part of a reply
};

// Whether an SGR read back (e.g. "0;38:2::1:2:3") still holds the probe's direct colour,
// in any of the spellings terminals use.
bool SgrReportHasProbeColor(std::string_view parameters);

// Splits terminal input into replies and key bytes. Bytes of unknown escape sequences
// are dropped; a control byte inside one ends it and counts as a key.
class ReplyParser {
  public:
    void feed(std::string_view bytes, std::vector<TerminalReply>& out);

  private:
    enum class State { kGround, kEscape, kCsi, kOsc, kOscEscape, kDcs, kDcsEscape };
    void finish_csi(char final_byte, std::vector<TerminalReply>& out);
    void finish_osc(std::vector<TerminalReply>& out);
    void finish_dcs(std::vector<TerminalReply>& out);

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
    std::string restore_sequence() const;
};

// The Linux console's palette reset: its palette cannot be read, so it goes back to the
// console's defaults.
inline constexpr char kLinuxConsolePaletteReset[] = "\x1b]R";

}  // namespace frontend
