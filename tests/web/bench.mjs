// The page's size and speed (scripts/web.sh bench): the folder's bytes, gzipped;
// the whole show on the virtual clock with the trace in the page against the same in the
// native recorder, each timed from the show's start to its end (the recorder's process
// start-up, timed alone, taken off); and one real-time show's wall time against its
// nominal length. Each goal line says whether it is met.
// Usage: node tests/web/bench.mjs ROOT [--no-realtime]
import {execFileSync} from 'node:child_process';
import {readFileSync, readdirSync, rmSync} from 'node:fs';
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

const verdict = (met) => (met ? 'met' : 'not met');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// ---- size: the whole folder a site copies, each file gzipped ----
const loaded = readdirSync(webDir).filter((name) => !name.endsWith('.gz')).sort();
let raw = 0, gzipped = 0;
for (const name of loaded) {
    const bytes = readFileSync(join(webDir, name));
    raw += bytes.length;
    gzipped += gzipSync(bytes, {level: 9}).length;
}
console.log(`folder size: ${raw} bytes, ${gzipped} bytes gzipped (${(gzipped / 1024).toFixed(1)} KiB; ` +
            `goal <= 120 KB: ${verdict(gzipped <= 120_000)}) in ${loaded.length} files (${loaded.join(', ')})`);

// ---- the native recorder's trace run, less its process start-up ----
const scratch = tempDir('velvet1-bench-');
const timed = (args) => {
    const started = process.hrtime.bigint();
    execFileSync(join(buildDir, 'velvet1-record'), args);
    return Number(process.hrtime.bigint() - started) / 1e9;
};
const nativeSeconds = [], startupSeconds = [];
for (let i = 0; i < RUNS; ++i) {
    nativeSeconds.push(timed(['--trace', join(scratch, 'trace.txt')]));
    startupSeconds.push(timed(['--version']));
}
rmSync(scratch, {recursive: true, force: true});

const server = await serve(webDir);
try {
    // ---- the page on the virtual clock: a fresh page, then shows played again in it ----
    // A fresh page runs its first show mostly on the browser's baseline compiler; by the
    // second, the hot code is optimised.
    const firstSeconds = [], againSeconds = [];
    {
        const chromium = await launchChromium();
        try {
            for (let fresh = 0; fresh < 3; ++fresh) {
                const page = await chromium.browser.newPage();
                await page.goto(`${server.url}?autostart&speed=0&trace`);
                for (let run = 1; run <= (fresh === 0 ? RUNS : 1); ++run) {
                    if (run > 1) await page.click('pierce/.again');
                    await page.waitForFunction(
                        (n) => window.velvet1.runs === n && window.velvet1.state === 'ended',
                        {timeout: 120000, polling: 10}, run);
                    const show = await page.evaluate(() => window.velvet1);
                    if (show.exitCode !== 0) throw new Error(`speed=0 run ended with ${show.exitCode}`);
                    (run === 1 ? firstSeconds : againSeconds).push(show.wallUs / 1e6);
                }
                await page.close();
            }
        } finally {
            await chromium.close();
        }
    }
    const startup = median(startupSeconds);
    const nativeTime = median(nativeSeconds) - startup;
    const first = median(firstSeconds), again = median(againSeconds);
    console.log(`native recorder, the show with --trace: ${nativeTime.toFixed(3)} s (median of ` +
                `${RUNS} runs, less its ${(startup * 1000).toFixed(1)} ms process start-up)`);
    console.log(`page, speed=0 with the trace, the show alone: first show ${first.toFixed(3)} s ` +
                `(${(first / nativeTime).toFixed(2)}x, median of 3 fresh pages), played again ` +
                `${again.toFixed(3)} s (${(again / nativeTime).toFixed(2)}x, median of ` +
                `${againSeconds.length}); goal played again <= 2x: ${verdict(again / nativeTime <= 2)}`);

    // ---- one show in real time ----
    if (realtime) {
        const chromium = await launchChromium({autoplay: true});
        try {
            const page = await chromium.browser.newPage();
            await page.goto(`${server.url}?autostart`);
            await waitForState(page, 'running', 30000);
            await waitForState(page, 'ended', 300000);
            const run = await page.evaluate(() => window.velvet1);
            // The nominal length is what the show's waits and its closing wait (measured,
            // as it counts seconds of the time of day) add up to, as the native reports.
            const ratio = run.wallUs / run.nominalUs;
            console.log(`real time: wall ${(run.wallUs / 1e6).toFixed(3)} s for its nominal ` +
                        `${(run.nominalUs / 1e6).toFixed(3)} s: ${ratio.toFixed(4)} ` +
                        `(goal <= 1.001: ${verdict(ratio <= 1.001)}); ${run.pictures} pictures; ` +
                        `sound ${run.sound ? 'on' : 'off'}, ` +
                        `${run.audio ? run.audio.underruns : '?'} audio underruns`);
        } finally {
            await chromium.close();
        }
    }
} finally {
    server.stop();
}
