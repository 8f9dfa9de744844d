#pragma once
// What the live terminal asks outside the terminal itself: terminfo's entry for TERM, and
// tmux's own view of its client. Only the live terminal links terminfo and starts tmux, so
// the encoding's users never reach these.

#include <string>
#include <string_view>

#include "terminal/terminal_caps.h"

namespace terminal {

// What terminfo says about `term` (TerminfoFacts: terminal/terminal_caps.h).
TerminfoFacts QueryTerminfo(const std::string& term);

// tmux passes direct colour on to its client's terminal when the client's features (its
// client_termfeatures, e.g. "256,RGB,title") include RGB.
bool FeaturesIncludeRgb(std::string_view features);
// What `tmux display-message -p '#{client_termfeatures}'` prints, waited for at most
// timeout_ms; empty where tmux does not answer (tmux answers no XTGETTCAP from inside).
std::string TmuxClientFeatures(int timeout_ms);

}  // namespace terminal
