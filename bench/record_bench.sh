#!/bin/bash
# The recorder on the whole show against ffmpeg alone doing the same encodes. For .mp4
# and .webm the yardstick is every ffmpeg run the recorder makes (the picture, the sound,
# their join), each given exactly the stream the recorder fed it, captured once to a
# file, with exactly the same arguments, one after the other: what the recorder costs
# beyond it is its own process plus its ffmpeg runs costing more beside the show than
# alone. For .gif, made here without ffmpeg, it is ffmpeg making a GIF of every frame
# from raw pal8 pictures at the GIF's rate. It prints CPU (user + system, the recorder's
# ffmpeg children included) and wall time, the best of RUNS runs each, the recorder's
# and the yardstick's runs taken in turn so that a change in the machine's load falls on
# both; the CPU ratio and whether it meets the goal of at most 1.1x; for .mp4 and .webm
# also the recorder's best run split into its ffmpeg runs and its own process, and each
# yardstick run alone. First, PNG frames plus the song's WAV on one core, as a multiple
# of real time.
# Usage: bench/record_bench.sh BUILD_DIR [SCRATCH_DIR]
#   RUNS=3 (runs of each), VELVET1_RECORD=path (another recorder, to compare builds)
source "$(dirname "$0")/../tests/e2e/lib/common.bash" "$@"
record=${VELVET1_RECORD:-$build/velvet1-record}
raw_frames="$build/velvet_raw_frames"
runs=${RUNS:-3}
goal=1.1
[ -x "$raw_frames" ] || fail "$raw_frames not built"
real_ffmpeg=$(command -v ffmpeg) || fail "no ffmpeg"
scratch=$(mktemp -d "${2:-$work}/record-bench.XXXXXX")
on_exit 'rm -rf "$scratch"'

# Runs a command once, its standard output dropped, and adds "LABEL cpu_s wall_s" to
# $scratch/runs.
measure() {
    local label=$1
    shift
    /usr/bin/time -f '%U %S %e' -o "$scratch/time" "$@" >/dev/null
    tail -1 "$scratch/time" | awk -v l="$label" '{ printf "%s %.2f %.2f\n", l, $1 + $2, $3 }' \
        >>"$scratch/runs"
}
# The least CPU measured for LABEL: "cpu_s wall_s".
best() { awk -v l="$1" '$1 == l { print $2, $3 }' "$scratch/runs" | sort -n | head -1; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a + b }'; }

one_core="taskset -c 0"
command -v taskset >/dev/null || one_core=""
start=$(date +%s.%N)
$one_core "$record" --frames "$scratch/frames" --audio "$scratch/song.wav"
end=$(date +%s.%N)
frames=$(ls "$scratch/frames" | wc -l)
show_s=$(awk -v n="$frames" 'BEGIN { print n / 70 }')
rm -rf "$scratch/frames"
awk -v n="$frames" -v s="$show_s" -v w="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
    'BEGIN { printf "show: %d frames at 70 fps = %.2f s\nPNG frames + WAV (one core): %.2f s wall, %.1fx real time\n", n, s, w, s / w }'

# Stand-ins for ffmpeg on the PATH, each knowing a run's role by its arguments. The
# capturer writes down each run's arguments and standard input and runs the real ffmpeg;
# the timer runs it under time, adding "role cpu_s" to $scratch/children.
mkdir "$scratch/capturer" "$scratch/timer"
role_of='role=join
case " $* " in
    *" s16le "*) role=sound ;;
    *" pipe:0 "*) role=picture ;;
esac'
cat >"$scratch/capturer/ffmpeg" <<EOF_CAPTURER
#!/bin/bash
$role_of
printf '%s\n' "\$@" >"$scratch/capture/\$role.args"
if [ \$role = join ]; then exec "$real_ffmpeg" "\$@"; fi
tee "$scratch/capture/\$role.in" | "$real_ffmpeg" "\$@"
EOF_CAPTURER
cat >"$scratch/timer/ffmpeg" <<EOF_TIMER
#!/bin/bash
$role_of
exec /usr/bin/time -f "\$role %U %S" -a -o "$scratch/children" "$real_ffmpeg" "\$@"
EOF_TIMER
chmod +x "$scratch/capturer/ffmpeg" "$scratch/timer/ffmpeg"

# The yardstick's run ROLE with its captured arguments, its files put in $scratch/yard,
# its standard input the captured one.
yardstick() {
    local -a args
    mapfile -t args <"$scratch/capture/$1.args"
    args=("${args[@]/#file:*\//file:$scratch/yard/}")
    if [ -e "$scratch/capture/$1.in" ]; then
        "$real_ffmpeg" "${args[@]}" <"$scratch/capture/$1.in"
    else
        "$real_ffmpeg" "${args[@]}"
    fi
}
export -f yardstick
export scratch real_ffmpeg

row() { printf '%-6s %-34s %9s %9s\n' "$@"; }
printf '\n'
row format run "CPU s" "wall s"
for format in mp4 webm gif; do
    fps=70
    [ $format = gif ] && fps=50
    rm -f "$scratch/runs"
    if [ $format = gif ]; then
        "$raw_frames" pal8 $fps >"$scratch/frames.raw"
        for ((i = 0; i < runs; i++)); do
            measure recorder "$record" --video "$scratch/show.$format" --fps $fps
            measure alone "$real_ffmpeg" -hide_banner -nostdin -loglevel error -f rawvideo \
                -pix_fmt pal8 -video_size 720x540 -framerate $fps -i "$scratch/frames.raw" \
                -f gif -y "$scratch/alone.gif"
        done
        rm -f "$scratch/frames.raw"
        read -r rec_cpu rec_wall < <(best recorder)
        read -r yard_cpu yard_wall < <(best alone)
        row "$format" "recorder ($fps fps)" "$rec_cpu" "$rec_wall"
        row "" "ffmpeg alone, every frame raw" "$yard_cpu" "$yard_wall"
        alone="$scratch/alone.gif"
    else
        rm -rf "$scratch/capture" "$scratch/yard"
        mkdir "$scratch/capture" "$scratch/yard"
        PATH="$scratch/capturer:$PATH" "$record" --video "$scratch/captured.$format" --fps $fps
        rm -f "$scratch/children"
        for ((i = 0; i < runs; i++)); do
            measure "recorder$i" env PATH="$scratch/timer:$PATH" "$record" \
                --video "$scratch/show.$format" --fps $fps
            awk -v run=$i '{ print $0, run }' "$scratch/children" >>"$scratch/children.all"
            rm -f "$scratch/children"
            for role in picture sound join; do measure $role bash -c 'yardstick "$1"' bash $role; done
        done
        read -r best_run rec_cpu rec_wall < <(grep '^recorder' "$scratch/runs" | sort -n -k2 | head -1)
        best_run=${best_run#recorder}
        row "$format" "recorder ($fps fps)" "$rec_cpu" "$rec_wall"
        own_cpu=$rec_cpu
        for role in picture sound join; do
            cpu=$(awk -v r=$role -v n="$best_run" '$1 == r && $4 == n { printf "%.2f", $2 + $3 }' \
                "$scratch/children.all")
            row "" "  its ffmpeg, the $role" "$cpu" ""
            own_cpu=$(awk -v a="$own_cpu" -v b="$cpu" 'BEGIN { printf "%.2f", a - b }')
        done
        rm -f "$scratch/children.all"
        row "" "  its own process" "$own_cpu" ""
        # Each yardstick run's best, summed. Its wall time has the picture and the sound
        # side by side, as in the recorder.
        yard_cpu=0 encode_wall=0
        for role in picture sound join; do
            read -r cpu wall < <(best $role)
            row "" "ffmpeg alone, the $role" "$cpu" "$wall"
            yard_cpu=$(add "$yard_cpu" "$cpu")
            if [ $role = join ]; then
                yard_wall=$(add "$encode_wall" "$wall")
            else
                encode_wall=$(awk -v a="$encode_wall" -v b="$wall" 'BEGIN { printf "%.2f", (a > b ? a : b) }')
            fi
        done
        row "" "ffmpeg alone, the recorder's streams" "$yard_cpu" "$yard_wall"
        alone=$(ls "$scratch/yard"/.*."$format".tmp-*)
    fi
    awk -v r="$rec_cpu" -v f="$yard_cpu" -v rw="$rec_wall" -v fw="$yard_wall" -v g=$goal \
        -v size="$(stat -c %s "$scratch/show.$format")" -v fsize="$(stat -c %s "$alone")" \
        'BEGIN { printf "%-6s ratio: CPU %.2fx, wall %.2fx (goal CPU <= %.1fx: %s); sizes %.2f MB, alone %.2f MB\n",
                 "", r / f, rw / fw, g, (r / f <= g ? "met" : "not met"), size / 1e6, fsize / 1e6 }'
done
