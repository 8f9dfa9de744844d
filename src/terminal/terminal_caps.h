#pragma once
// What the user's terminal can do: the environment's promises (COLORTERM, terminfo), a
// forced mode for tests, and the replies to the queries sent at start (palette entries,
// cursor position, device attributes). The colour mode is chosen from them in
// color_mode_choice.h, what each known terminal takes is in terminal_identity.h.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/color_mode_choice.h"
#include "terminal/glyph_table.h"
#include "terminal/screen_encoder.h"
#include "terminal/terminal_identity.h"

namespace terminal {

// VELVET1_TERMINAL_MODE: "truecolor", "palette", "256", "16" or "8"; anything else is refused.
inline constexpr char kForcedModeVariable[] = "VELVET1_TERMINAL_MODE";
std::optional<ColorMode> ParseColorMode(std::string_view name);

// Inside tmux or GNU screen ($TMUX or $STY set, a tmux* or screen* TERM): the
// environment's COLORTERM was the outer terminal's, and only the multiplexer's own answer
// counts.
bool InsideMultiplexer(std::string_view term, bool tmux_variable_set,
                       bool screen_variable_set = false);
// Inside GNU screen and not in a tmux within it ($STY set, or a screen* TERM without
// $TMUX, tmux's older TERM being screen too): screen answers the cursor position and the
// device attributes itself, drops every other CSI and OSC question, and shows the text of
// each control string (DCS) on the screen, so it is asked nothing else.
bool InsideScreen(std::string_view term, bool tmux_variable_set, bool screen_variable_set);

// Whether 24-bit SGR colours can be trusted before asking: COLORTERM says so, or terminfo
// has RGB or Tc; inside a multiplexer neither is believed (tmux turns what it is sent
// into 256 colours unless it says otherwise when asked).
bool HasDirectColor(std::string_view term, std::string_view colorterm, bool terminfo_rgb,
                    bool inside_multiplexer = false);

// The Linux virtual console (TERM linux or linux-*): it sets its palette with its own
// sequences and answers no palette query.
bool IsLinuxConsole(std::string_view term);

// What terminfo says about a TERM (QueryTerminfo in terminal/terminfo_query.h).
struct TerminfoFacts {
    bool known = false;              // the entry exists
    bool rgb = false;                // RGB or Tc
    int colors = 0;                  // colors#, 0 where it is not given
    bool cursor_addressing = false;  // cup
    AlternateCharset alternate;      // acsc, smacs, rmacs, enacs
};

// Null when the show can be drawn on `term`, else why not: TERM=dumb, or an entry without
// cursor addressing. A TERM that terminfo does not know is given the benefit of the doubt.
std::optional<std::string> CannotAddressCursor(const std::string& term, const TerminfoFacts& facts);

// What to ask at start besides the cursor position.
struct ProbeRequest {
    bool palette = false;       // each palette entry 0-15 (OSC 4), then one set and read back
    bool direct_color = false;  // an SGR of a direct colour read back, XTGETTCAP RGB and Tc
    bool synchronized = false;  // whether DEC mode 2026 (synchronized output) is known
    bool utf8 = false;          // whether one multi-byte character moves the cursor one column
    bool version = false;       // the terminal's name and version (XTVERSION)
};

// What to ask, from what is known before asking: only what `ways` answers (the Linux
// console none of the colour questions, GNU screen only the cursor's and the
// attributes'); a palette is asked for unless another mode is forced, direct colour
// unless it is known already, the UTF-8 test where the characters go in UTF-8.
ProbeRequest StartRequest(const TerminalWays& ways, const TerminalTraits& traits, bool utf8_glyphs);

// The colour the direct-colour probe sets and reads back; a terminal that rounds it to
// a palette entry reports something else.
inline constexpr char kProbeSgr[] = "38:2::1:2:3";

// The queries sent at start, the cursor position (DSR 6) among them, and last the primary
// device attributes, which every terminal answers, so its reply marks the end of the
// others. The probe's SGR is reset before the attributes query, and the line the cursor
// stands on is erased after the queries a terminal might print (a DCS it does not know)
// and after the UTF-8 test character, so nothing of them stays on screen.
std::string StartQueries(const ProbeRequest& request);
// How long the answers are awaited: long enough for a slow remote link, ended at once by
// the device attributes reply (terminal/terminal_probe.h).
inline constexpr int kReplyWindowMs = 1000;

// The UTF-8 test: "é" (C3 A9, no C1 control byte in it) written at column 1; a terminal
// that decodes UTF-8 reports the cursor at column 2.
inline constexpr char kUtf8ProbeCharacter[] = "\xc3\xa9";
inline constexpr int kUtf8ProbeColumn = 2;

// The palette write test, sent once the palette's entries are known: entry
// kPaletteProbeEntry set to a colour it does not hold and read back, then the attributes
// query again to mark the end. Only once those answers are in is the entry set again as
// it was (PaletteRestoreEntry): alacritty answers a query with the colour an entry has
// after everything it was sent in the same read.
inline constexpr int kPaletteProbeEntry = 5;
std::string PaletteWriteQueries(const std::string& original_color_text);
std::string PaletteRestoreEntry(const std::string& original_color_text);
// The colour the write test sets, for an entry that holds `original_color_text`.
std::string PaletteProbeColorText(const std::string& original_color_text);
// Whether two colour texts name the same colour at 8 bits a component.
bool SameColorText(std::string_view a, std::string_view b);

struct TerminalReply {
    enum class Kind {
        kPaletteColor,
        kCursorPosition,
        kDeviceAttributes,  // `cterm_revision` says whether CTerm answered
        kSgrReport,         // DECRQSS of SGR answered: `text` holds the parameters
        kCapability,        // XTGETTCAP answered: `text` holds the name, `present` whether known
        kModeReport,        // DECRQM answered: `index` the DEC mode, `value` its state
        kVersion,           // XTVERSION answered: `text` the name and version, e.g. "XTerm(379)"
        kAudioDecoder,      // CTerm's CSI = 7;100;b n: `present` whether it decodes files
        kAudioFormat,       // CTerm's CSI = 7;101;f;s;b n: `index` f, `value` s, `present` b
        kAudioChannel,      // CTerm's CSI = 7;c;b n: `index` the channel, `present` playing
        kKey
    };
    Kind kind = Kind::kKey;
    int index = 0;  // palette entry, DEC mode, audio format or channel
    int value = 0;  // DEC mode state: 0 unknown, 1 set, 2 reset, 3/4 set/reset for good
    bool present = false;
    // Device attributes: CTerm's revision as major * 1000 + minor, -1 for another terminal.
    int cterm_revision = -1;
    std::string color_text;  // as the terminal wrote it, e.g. "rgb:ffff/0000/0000"
    std::string text;
    int row = 0, column = 0;  // 1-based cursor position
    char key = 0;             // an input byte that is no part of a reply
};

// CTerm's revision from its device attributes parameters ("=67;84;101;114;109;1;332"):
// major * 1000 + minor, or -1 when they are not CTerm's.
int CtermRevision(std::string_view parameters);

// The revision from which CTerm plays audio sent through its APC.
inline constexpr int kCtermAudioRevision = 1329;

// Whether an SGR read back (e.g. "0;38:2::1:2:3") still holds the probe's direct colour,
// in any of the spellings terminals use.
bool SgrReportHasProbeColor(std::string_view parameters);

// Splits terminal input into replies and key bytes: what a local terminal and a board's
// caller answer, among whatever else arrives (typing, pasting, line noise). Unknown,
// malformed and over-long sequences are dropped whole, none of their bytes a key, and
// what follows them is read as usual. A control byte inside a CSI spoils it (dropped to
// its final byte, the control byte with it); one inside a string, or after a lone ESC,
// ends it and is a key (a stray Alt-] must not swallow Ctrl-C).
class ReplyParser {
  public:
    // kCounted: key bytes are only counted (keys()), not listed one reply each, for a
    // reader that only needs to know that something was typed.
    enum class Keys { kListed, kCounted };
    explicit ReplyParser(Keys keys = Keys::kListed) : list_keys_(keys == Keys::kListed) {}

    void feed(std::string_view bytes, std::vector<TerminalReply>& out);
    // Bytes fed so far that are no part of any sequence.
    size_t keys() const { return keys_; }

  private:
    enum class State { kGround, kEscape, kCsi, kString, kStringEscape };
    void take_byte(char c, std::vector<TerminalReply>& out);
    void finish_csi(char final_byte, std::vector<TerminalReply>& out);
    void finish_string(std::vector<TerminalReply>& out);
    void finish_osc(std::vector<TerminalReply>& out);
    void finish_dcs(std::vector<TerminalReply>& out);

    static constexpr size_t kMaxSequence = 256;
    bool list_keys_;
    State state_ = State::kGround;
    char string_kind_ = 0;  // ']' OSC, 'P' DCS, '_' APC
    bool spoiled_ = false;  // too long or broken into: read to its end, then dropped
    size_t keys_ = 0;
    std::string sequence_;
};

// A colour text this port can hand back to the terminal unchanged: rgb:h/h/h with one
// to four hex digits each.
bool IsRgbColorText(std::string_view color_text);

// A device control string's report (the text between ESC P and ST), as the local
// terminal and a board's caller both send it: DECRQSS's SGR, 1$r<parameters>m (0$r in
// older xterms), or XTGETTCAP's, 1+r<hex name>=<hex value> for a known capability and
// 0+r<hex name> for an unknown one. `text` is the parameters or the capability's name.
struct DcsReport {
    enum class Kind { kNone, kSgrReport, kCapability } kind = Kind::kNone;
    std::string text;
    bool present = false;  // a capability the terminal knows
};
DcsReport ParseDcsReport(std::string_view text);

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

}  // namespace terminal
