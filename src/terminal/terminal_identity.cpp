/*
 * Turns clues about a terminal into an identity, and an identity into a constant record of what
 * that terminal takes. The identity starts from the environment or from a caller's CTerm revision,
 * and a name the terminal gives itself may then replace it. A record belongs to one identity, so a
 * caller that changes the identity has to look the record up again. The records are static, so the
 * returned references stay valid after the call.
 */
#include "terminal/terminal_identity.h"

#include "terminal/terminal_caps.h"

namespace terminal {

const TerminalWays& WaysOf(TerminalIdentity identity) {
    static const TerminalWays kXterm{.name = "xterm",
                                     .palette_sequences = PaletteSequences::kOsc4Packed};
    static const TerminalWays kKitty{.name = "kitty",
                                     .palette_sequences = PaletteSequences::kOsc4Packed};
    static const TerminalWays kCterm{.name = "CTerm",
                                     .palette_sequences = PaletteSequences::kOsc4Packed,
                                     .palette_always = true,
                                     .shows_bytes = true,
                                     .status_row = true,
                                     .audio = true};
    static const TerminalWays kLinuxConsole{.name = "the Linux console",
                                            .palette_sequences = PaletteSequences::kLinuxConsole,
                                            .palette_always = true,
                                            .colour_questions = false,
                                            .utf8_test = false};
    // Fields not named here keep the header's defaults: one palette entry a string, with the
    // colour, mode and UTF-8 questions asked.
    static const TerminalWays kTmux{.name = "tmux"};
    static const TerminalWays kScreen{
        .name = "GNU screen", .colour_questions = false, .mode_questions = false};
    static const TerminalWays kOther{.name = "another terminal"};
    switch (identity) {
        case TerminalIdentity::kXterm:
            return kXterm;
        case TerminalIdentity::kKitty:
            return kKitty;
        case TerminalIdentity::kCterm:
            return kCterm;
        case TerminalIdentity::kLinuxConsole:
            return kLinuxConsole;
        case TerminalIdentity::kTmux:
            return kTmux;
        case TerminalIdentity::kScreen:
            return kScreen;
        case TerminalIdentity::kOther:
            break;
    }
    return kOther;
}

TerminalIdentity IdentityFromEnvironment(std::string_view term, bool tmux_variable_set,
                                         bool screen_variable_set) {
    if (IsLinuxConsole(term)) return TerminalIdentity::kLinuxConsole;
    // Screen is tested before the general multiplexer test, so what passes the second test is
    // taken for tmux.
    if (InsideScreen(term, tmux_variable_set, screen_variable_set))
        return TerminalIdentity::kScreen;
    if (InsideMultiplexer(term, tmux_variable_set, screen_variable_set))
        return TerminalIdentity::kTmux;
    return TerminalIdentity::kOther;
}

TerminalIdentity IdentityFromVersion(TerminalIdentity known, std::string_view version) {
    // substr stops at the end of a shorter string, so an empty version matches neither name and
    // leaves `known` in place.
    if (version.substr(0, 6) == "XTerm(") return TerminalIdentity::kXterm;
    if (version.substr(0, 6) == "kitty(") return TerminalIdentity::kKitty;
    return known;
}

TerminalIdentity IdentityOfCaller(int cterm_revision) {
    // Revision 0 already means CTerm; a negative number stands for no CTerm answer.
    return cterm_revision >= 0 ? TerminalIdentity::kCterm : TerminalIdentity::kOther;
}

}  // namespace terminal
