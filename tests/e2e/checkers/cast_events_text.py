#!/usr/bin/env python3
"""Every output event's text of an asciicast, in order, on standard output: what a
player that plays it to the end writes.

Usage: cast_events_text.py CAST"""
import json
import sys

for line in open(sys.argv[1], encoding="utf-8").read().splitlines()[1:]:
    sys.stdout.write(json.loads(line)[2])
