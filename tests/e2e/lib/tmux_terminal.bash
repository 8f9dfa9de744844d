# Helpers for whole-program checks of velvet1 in a terminal: a private tmux server with a
# plain bash in one window of a chosen size, commands typed into it, the screen read back.
# Source common.bash, then this, then call tt_start COLUMNS ROWS (TT_TERM picks the
# terminal type, TT_ENV adds settings to the shell's environment).
command -v tmux >/dev/null || fail "tmux is not installed (scripts/install-deps.sh test)"

tt_fail() {
    echo "FAIL: $*" >&2
    if [ -n "${TT_SOCKET:-}" ]; then
        echo "--- screen ---" >&2
        tmux -L "$TT_SOCKET" capture-pane -p -t tt >&2 2>/dev/null || true
    fi
    exit 1
}

tt_start() {
    TT_SOCKET="velvet1-e2e-$$-$RANDOM"
    TT_DIR="$work/terminal"
    mkdir -p "$TT_DIR"
    on_exit tt_stop
    tmux -L "$TT_SOCKET" -f /dev/null new-session -d -s tt -x "$1" -y "$2" \
        "env -i HOME=\"$TT_DIR\" PATH=\"$PATH\" TERM=${TT_TERM:-tmux-256color} LANG=C.UTF-8 \
         ${TT_ENV:-} bash --norc --noprofile -i"
    tmux -L "$TT_SOCKET" set-option -g status off >/dev/null
    tmux -L "$TT_SOCKET" resize-window -t tt -x "$1" -y "$2" >/dev/null 2>&1 || true
    tt_type "PS1='\$ '; PROMPT_COMMAND=; stty -g > $TT_DIR/stty.before; clear"
    tt_wait_for '^\$ *$' 20
}

tt_stop() {
    tmux -L "$TT_SOCKET" kill-server 2>/dev/null || true
    # The shell's last commands may still hold the directory for a moment.
    sleep 0.3
}

tt_type() { tmux -L "$TT_SOCKET" send-keys -t tt -l -- "$1" && tmux -L "$TT_SOCKET" send-keys -t tt Enter; }
tt_keys() { tmux -L "$TT_SOCKET" send-keys -t tt "$@"; }
# The visible screen; more capture-pane options (-S -200: with the scrollback) may follow.
tt_screen() { tmux -L "$TT_SOCKET" capture-pane -p -t tt "$@"; }
tt_screen_colours() { tmux -L "$TT_SOCKET" capture-pane -e -p -t tt; }
tt_pane() { tmux -L "$TT_SOCKET" display -p -t tt "$1"; }

# Waits up to $2 seconds until a screen line matches the regular expression $1; fails
# saying $3, or what it waited for.
tt_wait_for() {
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt $deadline ]; do
        if tt_screen | grep -qE -- "$1"; then return 0; fi
        sleep 0.3
    done
    tt_fail "${3:-no line matching '$1' within $2 s}"
}

# Waits up to $2 seconds for file $1 to exist and have content.
tt_wait_for_file() {
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt $deadline ]; do
        if [ -s "$1" ]; then return 0; fi
        sleep 0.5
    done
    tt_fail "no $1 within $2 s"
}

# The terminal's settings are what they were before the show.
tt_expect_sane() {
    rm -f "$TT_DIR/stty.after"
    tt_type "stty -g > $TT_DIR/stty.after"
    tt_wait_for_file "$TT_DIR/stty.after" 20
    cmp -s "$TT_DIR/stty.before" "$TT_DIR/stty.after" ||
        tt_fail "terminal settings changed: $(cat "$TT_DIR/stty.before") -> $(cat "$TT_DIR/stty.after")"
    [ "$(tt_pane '#{cursor_flag}')" = 1 ] || tt_fail "cursor left hidden"
}

# Process id of the velvet1 running on this pane's terminal.
tt_show_pid() {
    local tty
    tty=$(tt_pane '#{pane_tty}')
    pgrep -x velvet1 -t "${tty#/dev/}"
}

# Waits up to 30 s for the show to start on this pane; sets $pid to its process id.
tt_wait_for_show() {
    local deadline=$((SECONDS + 30))
    until pid=$(tt_show_pid); do
        [ $SECONDS -lt $deadline ] || tt_fail "the show did not start"
        sleep 0.2
    done
}

# Waits up to $2 seconds until process $1 has ended: gone, or a zombie not yet collected.
# Sets $ended_by to the signal that ended it where the zombie still tells (else empty).
tt_wait_for_exit() {
    local deadline=$((SECONDS + $2)) state
    while [ $SECONDS -lt $deadline ]; do
        state=$(tt_process_state "$1")
        if [ -z "$state" ] || [ "$state" = Z ]; then
            ended_by=$(tt_exit_signal "$1")
            return 0
        fi
        sleep 0.2
    done
    tt_fail "process $1 still running after $2 s (state $(tt_process_state "$1"))"
}

# One letter of /proc/PID/stat (R, S, T, Z, ...), empty once the process is gone.
tt_process_state() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    echo "${stat%% *}"
}

# The signal that ended zombie $1 (the low bits of its exit status), empty when gone.
tt_exit_signal() {
    local stat fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    # shellcheck disable=SC2206
    fields=(${stat##*) })
    # Field 52 of the whole line is the exit status; fields here start at field 3.
    [ "${fields[0]}" = Z ] && echo $((fields[49] & 127))
}
