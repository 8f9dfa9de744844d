#pragma once
// The terminals the programs know by name, and what each takes: one table for velvet1
// (which finds its terminal from TERM, a multiplexer's variables and the terminal's own
// name) and the door (which finds CTerm by its device attributes).

#include <string_view>

#include "terminal/screen_encoder.h"

namespace terminal {

enum class TerminalIdentity { kXterm, kKitty, kCterm, kLinuxConsole, kTmux, kScreen, kOther };

struct TerminalWays {
    std::string_view name;
    // How palette changes are sent: xterm and kitty take every changed entry in one string
    // (xterm redraws its window once per string, so one a frame keeps it in time), CTerm
    // too, ended by ST; the Linux console has its own sequences; any other one entry a
    // string.
    PaletteSequences palette_sequences = PaletteSequences::kOsc4;
    // Its palette can always be set and is what animates the screen (the Linux console,
    // whose palette cannot be read; CTerm): palette mode without the write test.
    bool palette_always = false;
    // Answers questions about colours (palette entries, an SGR read back, capabilities,
    // its name): the Linux console answers none (older ones print a DCS's text), GNU
    // screen drops them and shows each DCS's text on the screen.
    bool colour_questions = true;
    // Answers DECRQM (synchronized output): GNU screen drops it.
    bool mode_questions = true;
    // The UTF-8 test (a character written, the cursor read back) means something there:
    // not on the Linux console, which sets its own character set.
    bool utf8_test = true;
    // Each byte is a cell, in CP437, whatever a board says (CTerm): never UTF-8.
    bool shows_bytes = false;
    // (CTerm's immediate wrap and its sticky bright need no entry: the door writes every
    // caller with autowrap off and leaves bright through SGR 22.)
    // A status line holds the last row until CSI 0 $ ~ gives it to the screen (CTerm).
    bool status_row = false;
    // Plays sound files sent through its APC audio commands, from kCtermAudioRevision.
    bool audio = false;
};

const TerminalWays& WaysOf(TerminalIdentity identity);

// What the environment says before anything is asked: the Linux console (TERM linux or
// linux-*), GNU screen and tmux (their variables and TERMs; see InsideScreen), or another.
TerminalIdentity IdentityFromEnvironment(std::string_view term, bool tmux_variable_set,
                                         bool screen_variable_set);
// The terminal's own name (XTVERSION's answer, e.g. "XTerm(379)") where it names xterm or
// kitty; else `known` stays.
TerminalIdentity IdentityFromVersion(TerminalIdentity known, std::string_view version);
// A board's caller: CTerm where its device attributes said so (a revision >= 0).
TerminalIdentity IdentityOfCaller(int cterm_revision);

}  // namespace terminal
