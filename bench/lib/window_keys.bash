# Sourced by the window benches, inside the X display the window opens on. velvet1-vga
# keeps its last screen until a key, and ignores keys during the show: once its window is
# there, a space every half second ends the run soon after the show (its report leaves
# the held screen out).
# press_keys_until_gone PID CLASS: returns once process PID has ended.
press_keys_until_gone() {
    local pid=$1 window
    window=$(timeout 30 xdotool search --sync --classname "^$2\$" | head -n 1)
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.5
        [ -n "$window" ] && xdotool key --window "$window" space 2>/dev/null
    done
}
