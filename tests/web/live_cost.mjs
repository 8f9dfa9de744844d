// One whole show in real time in headless chromium (1280x800, sound allowed, ?autostart),
// for bench/live_timing.sh: how late it ended (wall / nominal, from the page's own clock),
// the processor all of chromium's processes took over the show's wall time, and their
// wake-ups (context switches of every thread) per picture drawn.
// Usage: node tests/web/live_cost.mjs WEB_DIR [QUERY]   (prints one line, asserts nothing)
//   QUERY is added to the page's address after ?autostart, e.g. &webgl
import {readFileSync, readdirSync} from 'node:fs';

import {launchChromium, serve, waitForState} from './lib.mjs';

const webDir = process.argv[2];
if (!webDir) {
    console.error('usage: node tests/web/live_cost.mjs WEB_DIR');
    process.exit(2);
}
const TICKS_PER_SECOND = 100;  // USER_HZ, as /proc counts times

// The process `root` and all its descendants, from /proc.
function processTree(root) {
    const parents = new Map();
    for (const name of readdirSync('/proc')) {
        if (!/^\d+$/.test(name)) continue;
        try {
            const stat = readFileSync(`/proc/${name}/stat`, 'latin1');
            parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
        } catch {
            // gone since the listing
        }
    }
    const tree = new Set([root]);
    for (let grown = true; grown;) {
        grown = false;
        for (const [pid, parent] of parents) {
            if (!tree.has(pid) && tree.has(parent)) {
                tree.add(pid);
                grown = true;
            }
        }
    }
    return tree;
}

// Per process: CPU ticks and the context switches of all its threads, and its kind.
function sample(root) {
    const result = new Map();
    for (const pid of processTree(root)) {
        try {
            const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            const ticks = Number(fields[11]) + Number(fields[12]);
            let switches = 0;
            for (const tid of readdirSync(`/proc/${pid}/task`)) {
                const status = readFileSync(`/proc/${pid}/task/${tid}/status`, 'latin1');
                for (const match of status.matchAll(/ctxt_switches:\s+(\d+)/g)) switches += Number(match[1]);
            }
            const type = /--type=([\w-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'latin1'));
            const service = /--utility-sub-type=([\w.]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'latin1'));
            const kind = type ? (service ? service[1].split('.').pop() : type[1]) : 'browser';
            result.set(pid, {ticks, switches, kind});
        } catch {
            // gone while read
        }
    }
    return result;
}

const server = await serve(webDir);
const chromium = await launchChromium({autoplay: true});
try {
    const root = chromium.browser.process().pid;
    const page = await chromium.browser.newPage();
    await page.goto(`${server.url}?autostart${process.argv[3] || ''}`);
    await waitForState(page, 'running', 30000);
    const before = sample(root);
    const startedNs = process.hrtime.bigint();
    await waitForState(page, 'ended', 300000);
    const wallS = Number(process.hrtime.bigint() - startedNs) / 1e9;
    const after = sample(root);
    const run = await page.evaluate(() => window.velvet1);

    let ticks = 0, switches = 0;
    const byKind = new Map();
    for (const [pid, end] of after) {
        const start = before.get(pid) || {ticks: 0, switches: 0};
        ticks += end.ticks - start.ticks;
        switches += end.switches - start.switches;
        byKind.set(end.kind, (byKind.get(end.kind) || 0) + end.ticks - start.ticks);
    }
    const cpuS = ticks / TICKS_PER_SECOND;
    // The page's own figures where it gives them; else the time between the two states.
    const wallUs = run.wallUs || wallS * 1e6;
    const parts = [...byKind].filter(([, t]) => t > 0).sort((a, b) => b[1] - a[1])
        .map(([kind, t]) => `${kind} ${(t / TICKS_PER_SECOND).toFixed(1)} s`).join(', ');
    const frames = run.pictures;
    console.log(`web       wall ${(wallUs / 1e6).toFixed(3)} s  nominal ` +
                (run.nominalUs ? `${(run.nominalUs / 1e6).toFixed(3)} s  wall/nominal ` +
                                 `${(wallUs / run.nominalUs).toFixed(4)}` : '? (not reported)') +
                `  CPU ${cpuS.toFixed(2)} s  CPU/wall ${(100 * cpuS / wallS).toFixed(1)}% (goal <= 10%: ` +
                `${100 * cpuS / wallS <= 10 ? 'met' : 'not met'})  wake-ups ${switches}` +
                (frames ? ` for ${frames} pictures: ${(switches / frames).toFixed(1)} per picture` +
                          (run.turns ? `; the page's own turns ${run.turns}, ` +
                                       `${(run.turns / frames).toFixed(2)} per picture` : '')
                        : '') +
                `  [${parts}]; sound ${run.sound ? 'on' : 'off'}, exit ${run.exitCode}`);
} finally {
    await chromium.close();
    server.stop();
}
