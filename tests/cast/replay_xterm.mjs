// Replays an asciicast v2 file through xterm.js's headless terminal and prints, for each
// time asked (in seconds), the screen as JSON: one row of [character, fg, bg] a cell, colours as
// "#rrggbb" (null for the terminal's default), after every event up to that time.
// Usage: node replay_xterm.mjs FILE.cast TIME...
import { readFileSync } from "node:fs";
import xterm from "@xterm/headless";

const [castPath, ...times] = process.argv.slice(2);
const lines = readFileSync(castPath, "utf8").split("\n").filter((line) => line.length > 0);
const header = JSON.parse(lines[0]);
const events = lines.slice(1).map((line) => JSON.parse(line));
const palette = header.theme.palette.split(":");

function hex(value) {
  return "#" + value.toString(16).padStart(6, "0");
}

function color(cell, foreground) {
  const mode = foreground ? cell.getFgColorMode() : cell.getBgColorMode();
  const value = foreground ? cell.getFgColor() : cell.getBgColor();
  if (foreground ? cell.isFgDefault() : cell.isBgDefault()) return null;
  if (foreground ? cell.isFgRGB() : cell.isBgRGB()) return hex(value);
  if (value < 16) return palette[value];
  return `index:${value} mode:${mode}`;
}

function screen(terminal) {
  const buffer = terminal.buffer.active;
  const rows = [];
  for (let y = 0; y < terminal.rows; ++y) {
    const line = buffer.getLine(buffer.viewportY + y);
    const row = [];
    for (let x = 0; x < terminal.cols; ++x) {
      const cell = line.getCell(x);
      row.push([cell.getChars() || " ", color(cell, true), color(cell, false)]);
    }
    rows.push(row);
  }
  return { cursor: [buffer.cursorX, buffer.cursorY], rows };
}

const write = (terminal, data) => new Promise((resolve) => terminal.write(data, resolve));

const results = [];
for (const time of times.map(Number)) {
  const terminal = new xterm.Terminal({ cols: header.width, rows: header.height, allowProposedApi: true });
  for (const [at, kind, data] of events) {
    if (at > time) break;
    if (kind === "o") await write(terminal, data);
  }
  results.push({ time, ...screen(terminal) });
  terminal.dispose();
}
process.stdout.write(JSON.stringify({ header, last_time: events[events.length - 1][0], screens: results }) + "\n");
