// The page's size and speed (scripts/web.sh bench): the bytes a visitor loads, gzipped;
// the whole show on the virtual clock in the page against the native recorder's trace
// run; and one real-time show's wall time against its nominal length.
// Usage: node tests/web/bench.mjs ROOT [--no-realtime]
import {execFileSync} from 'node:child_process';
import {readFileSync, rmSync} from 'node:fs';
import {join} from 'node:path';
import {gzipSync} from 'node:zlib';

import {launchChromium, serve, tempDir, waitForState} from './lib.mjs';

const root = process.argv[2];
if (!root) {
    console.error('usage: node tests/web/bench.mjs ROOT [--no-realtime]');
    process.exit(2);
}
const realtime = !process.argv.includes('--no-realtime');
const webDir = join(root, 'build', 'web');
const buildDir = process.env.VELVET1_BUILD_DIR || join(root, 'build');
const RUNS = 7;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// ---- size ----
const loaded = ['index.html', 'page.js', 'song-worklet.js', 'velvet1.js', 'velvet1.wasm'];
let raw = 0, gzipped = 0;
for (const name of loaded) {
    const bytes = readFileSync(join(webDir, name));
    raw += bytes.length;
    gzipped += gzipSync(bytes, {level: 9}).length;
}
console.log(`page size: ${raw} bytes, ${gzipped} bytes gzipped (${(gzipped / 1024).toFixed(1)} KiB; ` +
            `goal <= 150 KB) in ${loaded.length} files`);

// ---- the native recorder's trace run ----
const scratch = tempDir('velvet1-bench-');
const nativeSeconds = [];
for (let i = 0; i < RUNS; ++i) {
    const started = process.hrtime.bigint();
    execFileSync(join(buildDir, 'velvet1-record'), ['--trace', join(scratch, 'trace.txt')]);
    nativeSeconds.push(Number(process.hrtime.bigint() - started) / 1e9);
}
rmSync(scratch, {recursive: true, force: true});

const server = await serve(webDir);
try {
    // ---- the page on the virtual clock: a fresh page, then shows played again in it ----
    // A fresh page runs its first show mostly on the browser's baseline compiler; by the
    // second, the hot code is optimised.
    const firstSeconds = [], againSeconds = [];
    let nominalUs = 0, nominalToClosingUs = 0;
    {
        const chromium = await launchChromium();
        try {
            for (let fresh = 0; fresh < 3; ++fresh) {
                const page = await chromium.browser.newPage();
                await page.goto(`${server.url}?autostart&speed=0&trace`);
                for (let run = 1; run <= (fresh === 0 ? RUNS : 1); ++run) {
                    if (run > 1) await page.click('#again');
                    await page.waitForFunction(
                        (n) => window.velvet1.runs === n && window.velvet1.state === 'ended',
                        {timeout: 120000, polling: 10}, run);
                    const show = await page.evaluate(() => window.velvet1);
                    if (show.exitCode !== 0) throw new Error(`speed=0 run ended with ${show.exitCode}`);
                    (run === 1 ? firstSeconds : againSeconds).push((show.endedMs - show.startedMs) / 1000);
                    nominalUs = show.clockUs;
                    nominalToClosingUs = show.musicCalls['music fadeout'].clockUs;
                }
                await page.close();
            }
        } finally {
            await chromium.close();
        }
    }
    const nativeTime = median(nativeSeconds);
    const first = median(firstSeconds), again = median(againSeconds);
    console.log(`native recorder, --trace: ${nativeTime.toFixed(3)} s (median of ${RUNS} runs, ` +
                `process start and file included)`);
    console.log(`page, speed=0 with the trace: first show ${first.toFixed(3)} s ` +
                `(${(first / nativeTime).toFixed(2)}x, median of 3 fresh pages), played again ` +
                `${again.toFixed(3)} s (${(again / nativeTime).toFixed(2)}x, median of ` +
                `${againSeconds.length}); goal <= 2x`);

    // ---- one show in real time ----
    if (realtime) {
        const chromium = await launchChromium({autoplay: true});
        try {
            const page = await chromium.browser.newPage();
            await page.goto(`${server.url}?autostart`);
            await waitForState(page, 'running', 30000);
            await waitForState(page, 'ended', 300000);
            const run = await page.evaluate(() => window.velvet1);
            // The closing wait counts seconds of the time of day, so it lasts 2 to 3 s as
            // the clock's phase falls: the schedule is the show up to it, its waits and
            // pauses, against the page's time to the same call.
            const toClosing = (run.musicCalls['music fadeout'].pageMs - run.startedMs) / 1000;
            const nominalToClosing = nominalToClosingUs / 1e6;
            const wallSeconds = (run.endedMs - run.startedMs) / 1000;
            console.log(`real time: ${toClosing.toFixed(3)} s to the closing wait for its nominal ` +
                        `${nominalToClosing.toFixed(3)} s: ${(toClosing / nominalToClosing).toFixed(4)} ` +
                        `(goal <= 1.001); the whole show ${wallSeconds.toFixed(3)} s ` +
                        `(${(nominalUs / 1e6).toFixed(3)} s on the virtual clock, whose closing wait ` +
                        `starts on a whole second); sound ${run.sound ? 'on' : 'off'}, ` +
                        `${run.audio ? run.audio.underruns : '?'} audio underruns`);
        } finally {
            await chromium.close();
        }
    }
} finally {
    server.stop();
}
