# Sourced by the script a check runs inside a terminal emulator: palette_entry N prints
# entry N of the terminal's palette as the terminal reports it (OSC 4), escapes removed,
# or nothing where it does not answer within 3 s.
palette_entry() {
    local saved reply=""
    saved=$(stty -g)
    stty -echo -icanon min 0 time 30
    printf '\033]4;%d;?\007' "$1" >/dev/tty
    # mlterm ends its answer with ST, not BEL: the read is bounded, and keeps what came.
    IFS= read -r -t 3 -d $'\a' reply || true
    stty "$saved"
    printf '%s' "$reply" | tr -d '\033'
}
