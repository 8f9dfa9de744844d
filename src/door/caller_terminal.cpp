#include "door/caller_terminal.h"

#include <string>

namespace door {

std::string FirstProbeQueries(bool ask_utf8) {
    std::string queries;
    if (ask_utf8) queries += std::string("\r") + terminal::kUtf8ProbeCharacter + "\x1b[6n\r\x1b[K";
    queries += "\x1b[255;255H\x1b[6n";
    queries += std::string("\x1b[") + terminal::kProbeSgr + "m\x1bP$qm\x1b\\\x1b[0m";
    queries += "\x1bP+q524742\x1b\\";  // XTGETTCAP "RGB"
    queries += "\x1b[?2026$p";
    queries += "\x1b[c";
    return queries;
}

std::string CtermProbeQueries(bool ask_audio) {
    std::string queries = "\x1b[0$~\x1b[255;255H\x1b[6n";
    if (ask_audio) queries += "\x1b_SyncTERM:Q;libsndfile\x1b\\";
    queries += "\x1b[c";
    return queries;
}

void SummarizeCallerReplies(const std::vector<terminal::TerminalReply>& replies,
                            CallerProbe& probe) {
    for (const terminal::TerminalReply& reply : replies) {
        switch (reply.kind) {
            case terminal::TerminalReply::Kind::kDeviceAttributes:
                probe.answered = true;
                probe.cterm_revision = reply.cterm_revision;
                break;
            case terminal::TerminalReply::Kind::kCursorPosition:
                if (probe.utf8_asked && probe.utf8_column == 0) {
                    probe.utf8_column = reply.column;
                    break;
                }
                probe.rows = reply.row;
                probe.columns = reply.column;
                break;
            case terminal::TerminalReply::Kind::kSgrReport:
                if (terminal::SgrReportHasProbeColor(reply.text)) probe.direct_color = true;
                break;
            case terminal::TerminalReply::Kind::kCapability:
                if (reply.text == "RGB" && reply.present) probe.direct_color = true;
                break;
            case terminal::TerminalReply::Kind::kModeReport:
                // DECRQM states 1-3: the mode exists.
                if (reply.index == 2026) probe.synchronized = reply.value >= 1 && reply.value <= 3;
                break;
            case terminal::TerminalReply::Kind::kAudioDecoder:
                probe.audio_decoder = reply.present;
                break;
            case terminal::TerminalReply::Kind::kPaletteColor:
            case terminal::TerminalReply::Kind::kVersion:
            case terminal::TerminalReply::Kind::kAudioFormat:
            case terminal::TerminalReply::Kind::kAudioChannel:
            case terminal::TerminalReply::Kind::kKey:
                break;
        }
    }
}

CallerTerminal ChooseCallerTerminal(const CallerProbe& probe, const DropFile& drop) {
    CallerTerminal terminal;
    terminal.identity = terminal::IdentityOfCaller(probe.cterm_revision);
    const terminal::TerminalWays& ways = terminal.ways();
    // What the terminal showed beats what the board's settings say.
    terminal.utf8 =
        !ways.shows_bytes &&
        (probe.utf8_column > 0 ? probe.utf8_column == terminal::kUtf8ProbeColumn : drop.utf8);
    terminal.synchronized = probe.synchronized;
    // CTerm has 24-bit colour too, but only its palette animates what is on screen; a
    // board's other callers have the 16 colours of ANSI, backgrounds of the first 8.
    terminal::TerminalTraits traits;
    traits.palette_always = ways.palette_always;
    traits.direct_color = probe.direct_color;
    traits.known_colors = 16;
    traits.bright_backgrounds = false;
    terminal.mode = terminal::ChooseColorMode(traits);
    terminal.song =
        ways.audio && probe.cterm_revision >= terminal::kCtermAudioRevision && probe.audio_decoder;
    return terminal;
}

void CallerScreenSize(const CallerProbe& probe, int telnet_columns, int telnet_rows,
                      const DropFile& drop, int& columns, int& rows) {
    if (probe.rows > 0 && probe.columns > 0) {
        columns = probe.columns;
        rows = probe.rows;
    } else if (telnet_columns > 0 && telnet_rows > 0) {
        columns = telnet_columns;
        rows = telnet_rows;
    } else {
        columns = drop.columns;
        rows = drop.rows;
    }
}

std::optional<std::string> CallerCannotSee(const DropFile& drop, int columns, int rows) {
    if (!drop.ansi) return "This ad needs an ANSI terminal; your settings say yours has none.";
    const bool narrow = columns > 0 && columns < pc::kTextColumns;
    const bool short_screen = rows > 0 && rows < kFewestCallerRows;
    if (narrow || short_screen)
        return "This ad needs a screen of 80x24 or more; yours is " + std::to_string(columns) +
               "x" + std::to_string(rows) + ".";
    return std::nullopt;
}

}  // namespace door
