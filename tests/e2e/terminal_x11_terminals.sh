#!/bin/bash
# The whole show, live, in real terminals under Xvfb: xterm, st and alacritty, each as it
# starts (its own TERM and COLORTERM, none from us) with the IBM VGA font at 8x16 cells. Three
# screenshots (the title at 5 s, the board page at 30 s, the closing line after the end)
# are compared cell by cell (the background colour and the glyph's colours of each of the
# 2,000 cells) with the recorder's snapshots of moments around them; after the show the
# terminal's palette entry is as before and the rows under the closing line are in the
# terminal's own background again. Where the terminal says nothing of direct colour (st),
# the closing line after the show is in the nearest 256 colours and is compared so.
# Prints per terminal the mode found and wall/nominal.
# Usage: terminal_x11_terminals.sh BUILD_DIR [TERMINAL...]   (default: all three)
source "$(dirname "$0")/lib/common.bash" "$@"
shift
terminals=("${@:-xterm}")
[ $# -gt 0 ] || terminals=(xterm st alacritty)
for tool in Xvfb xwd convert python3; do
    command -v "$tool" >/dev/null || fail "$tool missing (scripts/install-deps.sh test)"
done
lib=$(cd "$(dirname "$0")/lib" && pwd)
# Each terminal says what it has itself.
unset COLORTERM
# The terminal's own background, set apart from black where the terminal lets us, so
# "erased in the default colours" can be seen; st's is compiled in (black).
default_bg='#203040'
terminal_bg() { case "$1" in st) echo '#000000' ;; *) echo "$default_bg" ;; esac; }
moments_ms=(5000 30000)
spread_ms=400
step_ms=20

xvfb_pid=""
on_exit '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null'
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x600x24 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# The recorder's snapshots around each moment, and at the end.
snapshots() {  # moment_ms -> files in $work/snap.MOMENT.N.rgb
    local args=() n=0 t
    for ((t = $1 - spread_ms; t <= $1 + spread_ms; t += step_ms)); do
        args+=(--snapshot "$t:$work/snap.$1.$n.png")
        n=$((n + 1))
    done
    "$build/velvet1-record" "${args[@]}" >/dev/null 2>&1 || fail "recorder snapshots at $1 ms"
    for f in "$work"/snap."$1".*.png; do convert "$f" "rgb:${f%.png}.rgb"; done
}
for m in "${moments_ms[@]}"; do snapshots "$m"; done
"$build/velvet1-record" --snapshot "73900:$work/snap.end.0.png" >/dev/null 2>&1 || fail "end snapshot"
convert "$work/snap.end.0.png" "rgb:$work/snap.end.0.rgb"

start_terminal() {  # name script
    case "$1" in
        xterm) exec xterm -u8 -fa 'Px IBM VGA8:antialias=false' -fs 12 -b 0 -geometry 100x30+0+0 \
                   -bg "$default_bg" -fg grey -e bash "$2" ;;
        st) exec st -f 'Px IBM VGA8:pixelsize=16:antialias=false' -g 100x30+0+0 -e bash "$2" ;;
        alacritty)
            printf 'font:\n  normal:\n    family: "Px IBM VGA8"\n  size: 12\nwindow:\n  dimensions:\n    columns: 100\n    lines: 30\n  padding:\n    x: 0\n    y: 0\ncolors:\n  primary:\n    background: "%s"\n' \
                "$default_bg" > "$work/alacritty.yml"
            exec alacritty --config-file "$work/alacritty.yml" -e bash "$2" ;;
    esac
}

compare() {  # rows shot.rgb origin_row cell_w cell_h snap-prefix
    NEAREST256=${nearest256:-0} python3 "$lib/cell_colours.py" "$2" "$width" "$height" "$3" "$4" "$5" "$1" "$6".*.rgb
}
# Each terminal's cell for the VGA font at 16 pixels.
cell_height() { case "$1" in xterm) echo 18 ;; *) echo 16 ;; esac; }

status=0
[ -n "${E2E_KEEP:-}" ] && on_exit "cp -r $work/. $E2E_KEEP/"
for terminal in "${terminals[@]}"; do
    command -v "$terminal" >/dev/null || { echo "$terminal: not installed, skipped"; continue; }
    dir="$work/$terminal"
    mkdir -p "$dir"
    cat > "$dir/inside" <<SCRIPT
query() {
    saved=\$(stty -g)
    stty -echo -icanon min 0 time 30
    printf '\033]4;2;?\007' > /dev/tty
    IFS= read -r -d \$'\a' reply
    stty "\$saved"
    printf '%s' "\$reply" | tr -d '\033'
}
export LANG=C.UTF-8 SDL_AUDIODRIVER=dummy
clear
query > $dir/palette.before
echo "\$TERM" > $dir/term
touch $dir/started
VELVET1_TERMINAL_REPORT=$dir/report $build/velvet1
echo "\$?" > $dir/rc.tmp
query > $dir/palette.after
mv $dir/rc.tmp $dir/rc
sleep 600
SCRIPT
    start_terminal "$terminal" "$dir/inside" 2>"$dir/stderr" &
    term_pid=$!
    for _ in $(seq 100); do [ -e "$dir/started" ] && break; sleep 0.1; done
    [ -e "$dir/started" ] || { echo "FAIL: $terminal did not start: $(head -3 "$dir/stderr")"; status=1; kill $term_pid; continue; }
    started=$(date +%s%N)
    shoot() {  # at_ms name
        local now_ms
        now_ms=$(( ($(date +%s%N) - started) / 1000000 ))
        [ "$1" -gt "$now_ms" ] && sleep "$(awk -v d=$(($1 - now_ms)) 'BEGIN { print d / 1000 }')"
        xwd -root -silent > "$dir/$2.xwd"
        # A second look 50 ms on, in case the first caught the terminal mid-redraw.
        sleep 0.05
        xwd -root -silent > "$dir/$2.again.xwd"
    }
    shoot 5000 m5000
    shoot 30000 m30000
    for _ in $(seq 300); do [ -s "$dir/rc" ] && break; sleep 0.5; done
    [ -s "$dir/rc" ] || { echo "FAIL: $terminal: the show did not end"; status=1; kill $term_pid; continue; }
    sleep 1
    xwd -root -silent > "$dir/end.xwd"
    kill $term_pid 2>/dev/null || true
    width=1024 height=600
    origin=$(awk '$1 == "origin_row" { print $2 }' "$dir/report")
    mode=$(awk '$1 == "mode" { print $2 }' "$dir/report")
    ratio=$(awk '$1 == "wall_us" { w = $2 } $1 == "startup_us" { s = $2 } $1 == "nominal_us" { n = $2 }
                 END { printf "%.4f", (w - s) / n }' "$dir/report")
    result="$terminal (TERM=$(cat "$dir/term")): mode $mode, show wall/nominal $ratio, rc $(cat "$dir/rc")"
    for m in m5000 m30000 end; do
        convert "$dir/$m.xwd" "rgb:$dir/$m.rgb"
        prefix="$work/snap.${m#m}"
        [ "$m" = end ] && prefix="$work/snap.end"
        # After the show only the closing line is the picture's; under it is the user's.
        rows=25 nearest256=0
        if [ "$m" = end ]; then
            rows=1
            grep -q '^direct_color no' "$dir/report" && nearest256=1
        fi
        read -r best cells_off < <(compare "$rows" "$dir/$m.rgb" "$origin" 8 "$(cell_height "$terminal")" "$prefix")
        if [ "$cells_off" -gt 0 ] && [ -e "$dir/$m.again.xwd" ]; then
            convert "$dir/$m.again.xwd" "rgb:$dir/$m.again.rgb"
            read -r best again_off < <(compare "$rows" "$dir/$m.again.rgb" "$origin" 8 "$(cell_height "$terminal")" "$prefix")
            [ "$again_off" -lt "$cells_off" ] && cells_off=$again_off
        fi
        result="$result, $m: $cells_off cells off"
        # A screenshot may catch the terminal between two of its redraws: a few cells.
        [ "$cells_off" -le 20 ] || status=1
    done
    # Under the closing line: the terminal's own background (its cursor and prompt as before).
    under=$(python3 - "$dir/end.rgb" "$width" "$origin" "$(terminal_bg "$terminal")" "$(cell_height "$terminal")" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
width, origin, ch = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[5])
want = bytes.fromhex(sys.argv[4][1:])
# Rows 3 to 25 of the region, left half (the prompt is on row 2 or 3).
y0 = (origin - 1 + 3) * ch + ch // 2
bad = sum(1 for y in range(y0, y0 + 20 * ch, ch) for x in range(2, 640, 8)
          if data[(y * width + x) * 3:(y * width + x) * 3 + 3] != want)
print(bad)
PY
)
    result="$result, painted under the closing line: $under points"
    [ "$under" -eq 0 ] || status=1
    cmp -s "$dir/palette.before" "$dir/palette.after" || {
        result="$result, palette entry 2 $(cat -v "$dir/palette.before") -> $(cat -v "$dir/palette.after")"
        status=1
    }
    [ "$(cat "$dir/rc")" = 0 ] || status=1
    echo "$result"
done
[ $status -eq 0 ] || fail "a terminal did not show the show as the recorder does"
echo "PASS"
