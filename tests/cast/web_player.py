#!/usr/bin/env python3
"""Writes a page that plays an asciicast in the asciinema-player web player (the npm
package's browser bundle, inlined with the recording so the page needs no server) and,
once the player reports the end, lists the terminal's rows and the time shown.
Usage: web_player.py BUNDLE.js FILE.cast PAGE.html"""
import json
import sys

bundle_path, cast_path, page_path = sys.argv[1:4]
bundle = open(bundle_path, encoding="utf-8").read().replace("</script>", "<\\/script>")
cast = json.dumps(open(cast_path, encoding="utf-8").read()).replace("</", "<\\/")
page = f"""<!doctype html><html><head><meta charset="utf-8"></head><body>
<div id="player"></div><pre id="result">pending</pre>
<script>{bundle}</script>
<script>
const player = AsciinemaPlayer.create({{data: {cast}}}, document.getElementById("player"),
                                      {{autoPlay: true, speed: 50}});
// The view draws on later animation frames than the end is reported in, and a loaded
// machine draws them late against the page's virtual time: it is read until it shows
// all that is checked (the end's time, the closing line's text and its green) or most
// of the time budget (120 s) has passed.
function report(ended) {{
  const rows = [...document.querySelectorAll(".ap-row")].map((row) => row.textContent);
  const colours = [...document.querySelectorAll(".ap-row span")].map((s) => s.style.color);
  const elapsed = document.querySelector(".ap-time-elapsed").textContent;
  document.getElementById("result").textContent = JSON.stringify({{
    ended, elapsed, rows, colours}});
  return elapsed === "01:14" && rows.length > 0 && rows[0].startsWith("Velvet Circuits") &&
         colours.includes("rgb(0, 170, 0)");
}}
player.addEventListener("ended", () => {{
  let tries = 0;
  const poll = setInterval(() => {{ if (report(true) || ++tries >= 1000) clearInterval(poll); }}, 100);
}});
</script></body></html>"""
open(page_path, "w", encoding="utf-8").write(page)
