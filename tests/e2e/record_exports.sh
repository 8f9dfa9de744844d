#!/bin/bash
# velvet1-record's exports end to end: the asciicast replayed by independent players
# (@xterm/headless, asciinema play, the asciinema-player web player in chromium), the
# XBin and ANSI snapshots rendered by ansilove and compared pixel for pixel with our own
# PNG of the same moment, the animated PNG probed by ffprobe, and --square frames.
# Usage: record_exports.sh BUILD_DIR
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/common.bash" "$@"
record="$build/velvet1-record"

# The npm packages, pinned by the lock file, installed here only.
cp "$here/../cast/package.json" "$here/../cast/package-lock.json" "$here/../cast/replay_xterm.mjs" "$work/"
(cd "$work" && npm ci --no-audit --no-fund --cache "$work/npm-cache" >/dev/null 2>&1) ||
    fail "npm ci could not install the cast checks' packages"

# Moments to compare: the middle of the longest wait in the opening scene, on the board
# page and the closing line's three seconds, where the screen stands still long enough
# for a refresh to have shown it.
"$record" --trace "$work/show.trace"
read -r opening board <<<"$(awk '
    $1 == "wait" || $1 == "pause" {
        if ($2 > best_open && t < 16000) { best_open = $2; open = t + int($2 / 2) }
        if ($2 > best_board && t >= 16000) { best_board = $2; board = t + int($2 / 2) }
        t += $2
    }
    END { print open, board }' "$work/show.trace")"
closing=73000
[ "$opening" -gt 0 ] && [ "$board" -gt 16000 ] || fail "no still moments found in the trace"

"$record" --cast "$work/show.cast" --frames "$work/frames" --fps 240 \
    --snapshot "$opening:$work/opening.xb" --snapshot "$board:$work/board.xb" \
    --snapshot "$board:$work/board.png" --snapshot "$closing:$work/closing.xb" \
    --snapshot "$closing:$work/closing.ans" --snapshot "$closing:$work/closing.png" ||
    fail "recorder exit code $?"
frames=$(ls "$work/frames" | wc -l)

# The cast: header and events as a table, then the screens replayed by xterm.js against
# the recorder's own cells (the XBin snapshots) at the same moments.
node "$work/replay_xterm.mjs" "$work/show.cast" "$(awk -v t=$opening 'BEGIN{print t/1000}')" \
    "$(awk -v t=$board 'BEGIN{print t/1000}')" "$(awk -v t=$closing 'BEGIN{print t/1000}')" 1e9 \
    >"$work/replayed.json" || fail "@xterm/headless could not replay the cast"
python3 - "$work" "$frames" "$opening" "$board" "$closing" <<'PY' || fail "cast check"
import json, sys
work, frames = sys.argv[1], int(sys.argv[2])
times = [int(t) for t in sys.argv[3:6]]
lines = open(f"{work}/show.cast", encoding="utf-8").read().splitlines()
header = json.loads(lines[0])
events = [json.loads(line) for line in lines[1:]]
standard = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
            "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"]
# With --fps 240 the last frame falls within 1/240 s before the show's end.
show_end = (frames - 1) / 240
checks = [
    ("version", header["version"], 2),
    ("size", (header["width"], header["height"]), (80, 25)),
    ("title names the show", "VELVET1" in header["title"], True),
    ("theme palette", header["theme"]["palette"].split(":"), standard),
    ("theme colours", (header["theme"]["fg"], header["theme"]["bg"]), ("#aaaaaa", "#000000")),
    ("only output events", {e[1] for e in events}, {"o"}),
    ("times in order", all(a[0] <= b[0] for a, b in zip(events, events[1:])), True),
    ("first event at 0", events[0][0], 0),
    ("duration is the show's", show_end <= events[-1][0] < show_end + 1 / 240, True),
]
bad = [f"{name}: {got!r}, expected {want!r}" for name, got, want in checks if got != want]

def expand(c):
    return (c * 255 + 31) // 63

replayed = json.load(open(f"{work}/replayed.json"))
for name, moment, screen in zip(["opening", "board", "closing"], times, replayed["screens"]):
    xb = open(f"{work}/{name}.xb", "rb").read()
    palette = ["#%02x%02x%02x" % tuple(expand(v) for v in xb[11 + 3 * i:14 + 3 * i]) for i in range(16)]
    cells = xb[11 + 48 + 4096:]
    wrong = 0
    for i in range(2000):
        ch, attr = cells[2 * i], cells[2 * i + 1]
        char, fg, bg = screen["rows"][i // 80][i % 80]
        want_char = " " if ch == 0 else bytes([ch]).decode("cp437")
        ok = char == want_char and (bg or "#000000") == palette[(attr >> 4) & 7]
        if ch not in (0, 32, 255):
            ok = ok and (fg or "#aaaaaa") == palette[attr & 15]
        if not ok:
            if wrong < 3:
                bad.append(f"{name} at {moment} ms, cell {i % 80 + 1},{i // 80 + 1}: xterm shows "
                           f"{(char, fg, bg)}, the recorder {(want_char, palette[attr & 15], palette[(attr >> 4) & 7])}")
            wrong += 1
    if wrong:
        bad.append(f"{name}: {wrong} cells differ")
end = replayed["screens"][3]["rows"]
closing_line = "".join(c[0] for c in end[0]).rstrip()
if not (closing_line.startswith("Velvet Circuits") and "Codename" in closing_line):
    bad.append(f"after the last event the first row is {closing_line!r}")
if end[0][0][1] != "#00aa00":
    bad.append(f"closing line drawn in {end[0][0][1]}")
for line in bad:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY

# asciinema's own player plays it to the end: its output is every event's text, in order.
python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8").read().splitlines()[1:]:
    sys.stdout.write(json.loads(line)[2])' "$work/show.cast" >"$work/events.out"
timeout 120 asciinema play -s 100 "$work/show.cast" </dev/null >"$work/played.out" 2>"$work/play.err" ||
    fail "asciinema play: $(cat "$work/play.err")"
cmp -s "$work/events.out" "$work/played.out" || fail "asciinema play did not write the recording's output"

# The asciinema-player web player in headless chromium, sped up, ends on the closing line.
bundle="$work/node_modules/asciinema-player/dist/bundle/asciinema-player.min.js"
python3 "$here/../cast/web_player.py" "$bundle" "$work/show.cast" "$work/page.html"
timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/chromium" \
    --virtual-time-budget=120000 --dump-dom "file://$work/page.html" 2>/dev/null >"$work/page.dom" ||
    fail "chromium could not load the player page"
python3 - "$work/page.dom" <<'PY' || fail "asciinema-player"
import html, json, re, sys
found = re.search(r'<pre id="result">(.*?)</pre>', open(sys.argv[1], encoding="utf-8").read(), re.S)
result = found and found.group(1)
if not result or result == "pending":
    sys.exit("the web player did not reach the end")
result = json.loads(html.unescape(result))
if result["elapsed"] != "01:14" or not result["rows"][0].startswith("Velvet Circuits"):
    sys.exit(f"the web player ended at {result['elapsed']} showing {result['rows'][0]!r}")
if "rgb(0, 170, 0)" not in result["colours"]:
    sys.exit(f"the closing line is not in (0,170,0): {result['colours'][:3]}")
PY

# Snapshots through ansilove. XBin has no 9-dot letters, so ansilove draws them 8 pixels
# wide: our PNG is compared with its 9th column of each cell left out. The ANSI file with
# ansilove's 9-column option is compared whole; ansilove draws it in its built-in code
# page 437 font, whose 'v' and the square (FEh) are not the IBM VGA ROM's glyphs, so
# those two characters' cells are the only ones allowed to differ.
ansilove -q -o "$work/board.xb.png" "$work/board.xb" >/dev/null
ansilove -q -o "$work/closing.xb.png" "$work/closing.xb" >/dev/null
ansilove -q -b 9 -o "$work/closing.ans.png" "$work/closing.ans" >/dev/null
python3 - "$work" <<'PY' || fail "ansilove renders differ from our PNG"
import subprocess, sys
work = sys.argv[1]
def pixels(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    width, height = map(int, size.stdout.split())
    return width, height, [rgb[i:i + 3] for i in range(0, len(rgb), 3)]
def cells(xb):
    data = open(xb, "rb").read()[11 + 48 + 4096:]
    return data[0::2]
bad = []
for name, theirs, nine, allowed in [("board", "board.xb.png", False, set()),
                                    ("closing", "closing.xb.png", False, set()),
                                    ("closing", "closing.ans.png", True, {0x76, 0xFE})]:
    w, h, ours = pixels(f"{work}/{name}.png")
    if not nine:
        ours = [p for i, p in enumerate(ours) if (i % w) % 9 != 8]
        w = 640
    tw, th, their = pixels(f"{work}/{theirs}")
    if (tw, th) != (w, h):
        bad.append(f"{theirs}: {tw}x{th}, ours {w}x{h}")
        continue
    characters = cells(f"{work}/{name}.xb")
    width = 9 if nine else 8
    off = [(i % w // width, i // w // 16) for i in range(len(ours)) if ours[i] != their[i]]
    unexplained = {c for c in off if characters[c[1] * 80 + c[0]] not in allowed}
    if unexplained:
        bad.append(f"{theirs}: {len(off)} pixels differ, in cells {sorted(unexplained)[:5]}")
    print(f"{theirs}: {len(off)} pixels differ, all in cells of {sorted(hex(c) for c in allowed)}"
          if off else f"{theirs}: identical")
for line in bad:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY

# ANSI names colours but cannot define them: the board page's own shades are refused,
# with a message that points to .xb, and no file is left.
run_status "$record" --snapshot "$board:$work/board.ans" 2>"$work/err"
[ "$code" -eq 1 ] || fail "an .ans of the board page exited with $code"
grep -q '\.xb' "$work/err" || fail "refusal does not name .xb: $(cat "$work/err")"
[ ! -e "$work/board.ans" ] || fail "a refused .ans was left behind"

# APNG at the rate asked, played once, every frame there; --square pictures 1440x1080.
probe() { ffprobe -v error -count_frames -select_streams v -show_entries "stream=$2" -of default=nw=1:nk=1 "$1"; }
"$record" --video "$work/show.apng" --fps 25 --frames "$work/frames25" || fail "apng exit code $?"
[ "$(probe "$work/show.apng" codec_name)" = apng ] || fail "not an APNG"
[ "$(probe "$work/show.apng" r_frame_rate)" = 25/1 ] || fail "APNG rate $(probe "$work/show.apng" r_frame_rate)"
[ "$(probe "$work/show.apng" nb_read_frames)" = "$(ls "$work/frames25" | wc -l)" ] ||
    fail "APNG has $(probe "$work/show.apng" nb_read_frames) frames, --frames made $(ls "$work/frames25" | wc -l)"
[ "$(probe "$work/show.apng" width),$(probe "$work/show.apng" height)" = 720,540 ] || fail "APNG is not 720x540"
python3 - "$work/show.apng" <<'PY' || fail "APNG chunks"
import struct, sys
data = open(sys.argv[1], "rb").read()
pos, delays, plays = 8, set(), None
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"acTL":
        frames, plays = struct.unpack(">II", body)
    if kind == b"fcTL":
        delays.add(struct.unpack(">HH", body[20:24]))
    pos += 12 + length
if plays != 1 or delays != {(1, 25)}:
    sys.exit(f"plays {plays}, delays {delays}")
PY
"$record" --video "$work/square.apng" --frames "$work/square" --square --fps 5 || fail "--square exit code $?"
[ "$(probe "$work/square.apng" width),$(probe "$work/square.apng" height)" = 1440,1080 ] ||
    fail "--square APNG is not 1440x1080"
[ "$(identify -format '%w %h' "$work/square/frame_000100.png")" = "1440 1080" ] ||
    fail "--square frames are not 1440x1080"
echo "record_exports: all checks passed"
