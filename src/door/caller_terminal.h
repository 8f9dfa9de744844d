#pragma once
// What the caller's terminal is, found out by asking within a bounded reply window, and
// how the show is drawn there: CTerm (SyncTERM) in palette mode with its song, another
// terminal in direct colour where it has it, else in the nearest of the 16 ANSI colours.

#include <optional>
#include <string>
#include <vector>

#include "door/drop_file.h"
#include "terminal/color_mode_choice.h"
#include "terminal/screen_encoder.h"
#include "terminal/terminal_caps.h"
#include "terminal/terminal_identity.h"

namespace door {

// What the answers said.
struct CallerProbe {
    bool answered = false;       // the device attributes came, so every answer is in
    int cterm_revision = -1;     // major * 1000 + minor; -1: not CTerm
    int rows = 0, columns = 0;   // from the cursor report after moving to 255,255
    bool direct_color = false;   // an SGR read back kept its 24-bit colour, or RGB is known
    bool synchronized = false;   // DEC mode 2026 is known
    bool audio_decoder = false;  // CTerm can decode audio files
    // The UTF-8 test (asked first, so the next cursor report is the size): the column
    // its report gave, 0 while none came.
    bool utf8_asked = false;
    int utf8_column = 0;
};

// The first round's questions: where asked, the UTF-8 test (one two-byte character at
// column 1 and the cursor read back, the line erased after); the size (cursor to
// 255,255, then a report), direct colour, synchronized output, and last the device
// attributes, which every terminal answers. The palette is not asked: CTerm, the one
// terminal whose palette the show changes, is known by its attributes.
std::string FirstProbeQueries(bool ask_utf8);
// CTerm's second round: the status row given to the screen, the size again, the audio
// decoder where the revision has one, the device attributes to end it.
std::string CtermProbeQueries(bool ask_audio);

// Folds the replies of a round into `probe`; the last cursor report counts.
void SummarizeCallerReplies(const std::vector<terminal::TerminalReply>& replies,
                            CallerProbe& probe);

struct CallerTerminal {
    terminal::TerminalIdentity identity = terminal::TerminalIdentity::kOther;
    terminal::ColorMode mode = terminal::ColorMode::kAnsi16;
    bool song = false;          // the song through CTerm's audio APC
    bool synchronized = false;  // frames inside synchronized output
    bool utf8 = false;          // UTF-8 in place of CP437
    // SGR 90-97 stay bright until 22, as CTerm keeps them: written so for every caller,
    // since other ANSI BBS terminals may too, and SGR 22 costs another nothing.
    bool bright_sticks = true;
    const terminal::TerminalWays& ways() const { return terminal::WaysOf(identity); }
    bool cterm() const { return identity == terminal::TerminalIdentity::kCterm; }
};

// The door's choices for a caller: who the terminal is (the table of terminal_identity.h),
// its colour mode (color_mode_choice.h, for a terminal of 16 ANSI colours where it shows
// no direct colour), UTF-8 or CP437, the song.
CallerTerminal ChooseCallerTerminal(const CallerProbe& probe, const DropFile& drop);

// The caller's screen size from what is known, best first: the terminal's own report,
// telnet's window size, the drop file; 0 where nothing says.
void CallerScreenSize(const CallerProbe& probe, int telnet_columns, int telnet_rows,
                      const DropFile& drop, int& columns, int& rows);

// Null when the show can be drawn for this caller, else the one line to tell them. A
// screen of 24 rows gets the show without its last row.
std::optional<std::string> CallerCannotSee(const DropFile& drop, int columns, int rows);
inline constexpr int kFewestCallerRows = pc::kTextRows - 1;

}  // namespace door
