// terminfo's header defines a macro for every capability name (cursor_row among them),
// so it stays in here alone, after every header of ours.
#include "terminal/terminfo_query.h"

#include <algorithm>

// clang-format off
#include <curses.h>
#include <term.h>
// clang-format on

namespace terminal {

namespace {

std::string StringCapability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
    return value;
}

}  // namespace

TerminfoFacts QueryTerminfo(const std::string& term) {
    TerminfoFacts facts;
    if (term.empty()) return facts;
    TERMINAL* previous = cur_term;
    int status = 0;
    if (setupterm(term.c_str(), -1, &status) != OK) {
        set_curterm(previous);
        return facts;
    }
    char rgb_name[] = "RGB";
    char tc_name[] = "Tc";
    facts.known = true;
    facts.rgb = tigetflag(rgb_name) > 0 || tigetflag(tc_name) > 0 || tigetnum(rgb_name) > 0 ||
                !StringCapability("RGB").empty();
    char colors_name[] = "colors";
    facts.colors = std::max(0, tigetnum(colors_name));
    facts.cursor_addressing = !StringCapability("cup").empty();
    facts.alternate.acsc = StringCapability("acsc");
    facts.alternate.enter = StringCapability("smacs");
    facts.alternate.exit = StringCapability("rmacs");
    facts.alternate.enable = StringCapability("enacs");
    TERMINAL* loaded = set_curterm(previous);
    del_curterm(loaded);
    return facts;
}

}  // namespace terminal
