// terminfo's header defines a macro for every capability name (cursor_row among them),
// so it stays in here alone, after every header of ours.
#include "frontend/terminal/terminal_caps.h"

// clang-format off
#include <curses.h>
#include <term.h>
// clang-format on

namespace frontend {

bool TerminfoHasRgb(const std::string& term) {
    if (term.empty()) return false;
    TERMINAL* previous = cur_term;
    int status = 0;
    if (setupterm(term.c_str(), -1, &status) != OK) {
        set_curterm(previous);
        return false;
    }
    char rgb_name[] = "RGB";
    char tc_name[] = "Tc";
    const char* rgb_string = tigetstr(rgb_name);
    const bool has_rgb = tigetflag(rgb_name) > 0 || tigetflag(tc_name) > 0 ||
                         tigetnum(rgb_name) > 0 ||
                         (rgb_string != nullptr && rgb_string != reinterpret_cast<char*>(-1));
    TERMINAL* loaded = set_curterm(previous);
    del_curterm(loaded);
    return has_rgb;
}

}  // namespace frontend
