#!/bin/bash
# The whole show, live, in real terminals under Xvfb: xterm, st, alacritty, mlterm and
# Eterm, each as it starts (its own TERM and COLORTERM, none from us) with the IBM VGA font
# at 8x16 cells (mlterm and Eterm given xterm's 16 colours as their own). Three screenshots
# (the title at 5 s, the board page at 30 s, the closing line after the end) are compared
# cell by cell (the background colour and the glyph's colours of each of the 2,000 cells)
# with the recorder's snapshots of moments around them, rounded as the mode the show chose
# rounds them (the closing line after the show in the mode it is drawn again in: the
# nearest 256 where the terminal says nothing of direct colour, as st; the 16, with
# backgrounds of the first 8, where terminfo says 8 colours, as mlterm's and Eterm's TERM);
# after the show the terminal's palette entry is as before and the rows under the closing
# line are in the terminal's own background again. A terminal not installed is skipped.
# Prints per terminal the mode found and wall/nominal (the show's own time: wall_us starts
# with the show, after the start-up).
# Usage: terminal_x11_terminals.sh BUILD_DIR [TERMINAL...]   (default: those five; qterminal,
# which smooths its font (each glyph taken as its main colour), only when named)
source "$(dirname "$0")/lib/common.bash" "$@"
shift
terminals=("${@:-xterm}")
[ $# -gt 0 ] || terminals=(xterm st alacritty mlterm Eterm)
for tool in Xvfb xwd convert python3; do
    command -v "$tool" >/dev/null || fail "$tool missing (scripts/install-deps.sh test)"
done
checkers=$(dirname "$e2e_lib")/checkers
# Each terminal says what it has itself.
unset COLORTERM
# The terminal's own background, set apart from black where the terminal lets us, so
# "erased in the default colours" can be seen; st's is compiled in (black).
default_bg='#203040'
terminal_bg() { case "$1" in st | qterminal) echo '#000000' ;; *) echo "$default_bg" ;; esac; }
# xterm's 16 colours, given to terminals that draw in their own 16 (TERM with 8 colours).
xterm16=('#000000' '#cd0000' '#00cd00' '#cdcd00' '#0000ee' '#cd00cd' '#00cdcd' '#e5e5e5'
         '#7f7f7f' '#ff0000' '#00ff00' '#ffff00' '#5c5cff' '#ff00ff' '#00ffff' '#ffffff')
# Eterm draws with X core fonts only: the VGA font served to the X server from here.
fonts="$work/fonts"
mkdir -p "$fonts"
vga_font=$(fc-list -f '%{file}\n' 'Px IBM VGA8' 2>/dev/null | head -1)
if [ -n "$vga_font" ] && command -v mkfontscale >/dev/null; then
    cp "$vga_font" "$fonts/" && mkfontscale "$fonts" && mkfontdir "$fonts"
fi
moments_ms=(5000 30000)
spread_ms=400
step_ms=20

xvfb_pid=""
on_exit '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null'
Xvfb -displayfd 3 -nolisten tcp -fp "$fonts,built-ins" -screen 0 1024x600x24 3>"$work/display" 2>/dev/null &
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
        mlterm)
            # Its settings from a home of its own: the font, and xterm's 16 colours.
            mkdir -p "$dir/home/.mlterm"
            printf 'DEFAULT=Px IBM VGA8\nISO10646_UCS4_1=Px IBM VGA8\n' > "$dir/home/.mlterm/aafont"
            local names=(black red green yellow blue magenta cyan white) i
            for i in $(seq 0 15); do
                echo "$([ "$i" -ge 8 ] && echo hl_)${names[i % 8]}=${xterm16[i]}"
            done > "$dir/home/.mlterm/color"
            HOME="$dir/home" exec mlterm -g 100x30+0+0 -w 16 --aa=false -O none \
                -b "$default_bg" -f grey -e bash "$2" ;;
        Eterm)
            local font='-misc-px ibm vga8-medium-r-normal--16-*-*-*-c-*-iso8859-1' colours=() i
            for i in $(seq 0 15); do colours+=("--color$i" "${xterm16[i]}"); done
            HOME="$dir" exec Eterm --scrollbar=0 --buttonbar=0 -x -w 0 -P "" -F "$font" \
                -M "$font" --bold-font "$font" -g 100x30+0+0 -b "$default_bg" -f grey \
                "${colours[@]}" -e bash "$2" ;;
        qterminal)
            mkdir -p "$dir/home/.config/qterminal.org" "$dir/run"
            chmod 700 "$dir/run"
            printf '[General]\nfontFamily=Px IBM VGA8\nfontSize=12\nMenuVisible=false\nHideTabBarWithOneTab=true\nScrollbarPosition=0\nBorderlessTerminal=true\nAskOnExit=false\ncolorScheme=WhiteOnBlack\nSavePosOnExit=false\nSaveSizeOnExit=false\n' \
                > "$dir/home/.config/qterminal.org/qterminal.ini"
            HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/run" \
                QT_QPA_PLATFORM=xcb exec qterminal -geometry 820x500+0+0 -e bash "$2" ;;
    esac
}

compare() {  # rows shot.rgb origin_row cell_w cell_h snap-prefix
    ROUND=${round:-} DARK_BRIGHT_GLYPHS=${dark_bright:-0} MAIN_GLYPH_COLOUR=$(main_glyph_colour "$terminal") \
        python3 "$e2e_lib/cell_colours.py" \
        "$2" "$width" "$height" "$3" "$4" "$5" "$1" "$6".*.rgb
}
# How the snapshots are rounded for a mode the report names.
rounding() { case "$1" in 256 | 16 | 8) echo "$1" ;; *) echo "" ;; esac; }
# Eterm draws the bright glyph colours (SGR 90-97) as the dark ones (30-37).
dark_bright_glyphs() { [ "$1" = Eterm ] && echo 1 || echo 0; }
# qterminal smooths its font's edges.
main_glyph_colour() { [ "$1" = qterminal ] && echo 1 || echo 0; }
# Each terminal's cell for the VGA font at 16 pixels.
cell_height() { case "$1" in xterm | qterminal) echo 18 ;; *) echo 16 ;; esac; }

status=0
[ -n "${E2E_KEEP:-}" ] && on_exit "cp -r $work/. $E2E_KEEP/"
for terminal in "${terminals[@]}"; do
    command -v "$terminal" >/dev/null || { echo "$terminal: not installed, skipped"; continue; }
    if [ "$terminal" = Eterm ] && [ ! -s "$fonts/fonts.dir" ]; then
        echo "FAIL: Eterm needs the VGA font served to the X server (mkfontscale, fonts-pc: scripts/install-deps.sh test)"
        status=1
        continue
    fi
    dir="$work/$terminal"
    mkdir -p "$dir"
    cat > "$dir/inside" <<SCRIPT
source $e2e_lib/palette_query.bash
export LANG=C.UTF-8 SDL_AUDIODRIVER=dummy
clear
palette_entry 2 > $dir/palette.before
echo "\$TERM" > $dir/term
touch $dir/started
VELVET1_TERMINAL_REPORT=$dir/report $build/velvet1
echo "\$?" > $dir/rc.tmp
palette_entry 2 > $dir/palette.after
mv $dir/rc.tmp $dir/rc
# Held open for the last screenshot until the check lets go: a killed terminal does not
# always hang its shell up (Eterm's stayed, sleeping).
for _ in \$(seq 3000); do [ -e $dir/release ] || [ ! -d $dir ] && break; sleep 0.2; done
SCRIPT
    start_terminal "$terminal" "$dir/inside" 2>"$dir/stderr" &
    term_pid=$!
    release() { touch "$dir/release"; kill $term_pid 2>/dev/null || true; }
    for _ in $(seq 100); do [ -e "$dir/started" ] && break; sleep 0.1; done
    [ -e "$dir/started" ] || { echo "FAIL: $terminal did not start: $(head -3 "$dir/stderr")"; status=1; release; continue; }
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
    [ -s "$dir/rc" ] || { echo "FAIL: $terminal: the show did not end"; status=1; release; continue; }
    sleep 1
    xwd -root -silent > "$dir/end.xwd"
    release
    width=1024 height=600
    origin=$(awk '$1 == "origin_row" { print $2 }' "$dir/report")
    mode=$(awk '$1 == "mode" { print $2 }' "$dir/report")
    closing_mode=$(awk '$1 == "closing_mode" { print $2 }' "$dir/report")
    # wall_us starts with the show, so start-up is already left out of it.
    ratio=$(awk '$1 == "wall_us" { w = $2 } $1 == "nominal_us" { n = $2 }
                 END { printf "%.4f", w / n }' "$dir/report")
    result="$terminal (TERM=$(cat "$dir/term")): mode $mode, closing line $closing_mode"
    result="$result, $(grep -E '^(direct_color|palette|version) ' "$dir/report" | tr '\n' ',' | sed 's/,/, /g')"
    result="${result}show wall/nominal $ratio, rc $(cat "$dir/rc")"
    for m in m5000 m30000 end; do
        convert "$dir/$m.xwd" "rgb:$dir/$m.rgb"
        prefix="$work/snap.${m#m}"
        [ "$m" = end ] && prefix="$work/snap.end"
        # After the show only the closing line is the picture's; under it is the user's.
        rows=25 round=$(rounding "$mode") dark_bright=$(dark_bright_glyphs "$terminal")
        if [ "$m" = end ]; then
            rows=1 round=$(rounding "$closing_mode")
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
    under=$(python3 "$checkers/painted_under.py" "$dir/end.rgb" "$width" "$origin" \
        "$(terminal_bg "$terminal")" "$(cell_height "$terminal")")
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
