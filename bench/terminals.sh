#!/bin/bash
# The show in every terminal of the list below that is installed here, each under its own
# Xvfb: per terminal the colour mode the show found, the show's wall/nominal, and how many
# of the 2,000 cells of each screenshot (the title at 5 s, the board page at 30 s, the
# closing line after the end) differ from the recorder's snapshots of those moments.
# Usage: bench/terminals.sh BUILD_DIR     (prints figures, asserts nothing; about 80 s
# a terminal)
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../tests/e2e/terminal_x11_terminals.sh"
# The terminals people use, by the command that starts them; the check knows how to
# start the first six with the VGA font (qterminal's smoothed, in rows of 18 pixels).
runnable=(xterm st alacritty mlterm Eterm qterminal)
others=(urxvt kitty xfce4-terminal gnome-terminal lxterminal sakura terminator tilix konsole
        cool-retro-term)
for terminal in "${runnable[@]}"; do
    if ! command -v "$terminal" >/dev/null; then
        echo "$terminal: not installed"
        continue
    fi
    bash "$check" "$build" "$terminal" 2>&1 | grep -E "^$terminal|FAIL: $terminal" ||
        echo "$terminal: the check did not run"
done
for terminal in "${others[@]}"; do
    if command -v "$terminal" >/dev/null; then
        echo "$terminal: installed, but no way to start it here with a known font and size"
    else
        echo "$terminal: not installed"
    fi
done
