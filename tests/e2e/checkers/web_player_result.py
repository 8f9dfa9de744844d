#!/usr/bin/env python3
"""The asciinema-player page's result, as chromium dumped it: played to 01:14 and ending
on the closing line in green.

Usage: web_player_result.py PAGE_DOM"""
import html
import json
import re
import sys

found = re.search(r'<pre id="result">(.*?)</pre>', open(sys.argv[1], encoding="utf-8").read(), re.S)
result = found and found.group(1)
if not result or result == "pending":
    sys.exit("the web player did not reach the end")
result = json.loads(html.unescape(result))
if result["elapsed"] != "01:14" or not result["rows"][0].startswith("Velvet Circuits"):
    sys.exit(f"the web player ended at {result['elapsed']} showing {result['rows'][0]!r}")
if "rgb(0, 170, 0)" not in result["colours"]:
    sys.exit(f"the closing line is not in (0,170,0): {result['colours'][:3]}")
