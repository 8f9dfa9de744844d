// One whole show in real time in headless chromium (1280x800, sound allowed, ?autostart),
// for bench/live_timing.sh: how late it ended (wall / nominal, from the page's own clock),
// the processor all of chromium's processes took over the show's wall time, and their
// wake-ups (context switches of every thread) per picture drawn; then where that went, by
// process and by thread. Beside it, chromium's own floor in the same browser: a page of the
// same server that only plays a silent audio worklet at the show's rate, which no page
// with sound can go below.
// Usage: node tests/web/live_cost.mjs WEB_DIR [QUERY]   (prints figures, asserts nothing)
//   QUERY is added to the page's address after ?autostart, e.g. &webgl
import {readFileSync, readdirSync} from 'node:fs';

import {launchChromium, serve} from './lib.mjs';

const webDir = process.argv[2];
if (!webDir) {
    console.error('usage: node tests/web/live_cost.mjs WEB_DIR [QUERY]');
    process.exit(2);
}
const TICKS_PER_SECOND = 100;  // USER_HZ, as /proc counts times
const GOAL_PERCENT = 10;
// A page just loaded still compiles and settles for a second or two: the floor is taken after.
const SETTLE_MS = 3000;
const FLOOR_MS = 15000;
// Asking the page for its state is itself work in the renderer: seldom.
const POLL_MS = 1000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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

// Per thread of every process: CPU ticks, context switches, its process's kind (browser,
// renderer, gpu-process, AudioService, ...) and its name (digits of pools dropped).
function sample(root) {
    const result = new Map();
    for (const pid of processTree(root)) {
        try {
            const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
            const type = /--type=([\w-]+)/.exec(cmdline);
            const service = /--utility-sub-type=([\w.]+)/.exec(cmdline);
            const kind = type ? (service ? service[1].split('.').pop() : type[1]) : 'browser';
            for (const tid of readdirSync(`/proc/${pid}/task`)) {
                const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'latin1');
                const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
                const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/\d+$/, '');
                const status = readFileSync(`/proc/${pid}/task/${tid}/status`, 'latin1');
                let switches = 0;
                for (const match of status.matchAll(/ctxt_switches:\s+(\d+)/g)) switches += Number(match[1]);
                result.set(`${pid}/${tid}`, {kind, name, ticks: Number(fields[11]) + Number(fields[12]), switches});
            }
        } catch {
            // gone while read
        }
    }
    return result;
}

// What the threads took between two samples, over wallS seconds: in all, by process kind
// and by thread, CPU as a percentage of one core.
function cost(before, after, wallS) {
    let ticks = 0, switches = 0;
    const byKind = new Map(), byThread = new Map();
    const add = (map, key, t) => map.set(key, (map.get(key) || 0) + t);
    for (const [id, end] of after) {
        const start = before.get(id) || {ticks: 0, switches: 0};
        const t = end.ticks - start.ticks;
        ticks += t;
        switches += end.switches - start.switches;
        add(byKind, end.kind, t);
        add(byThread, `${end.kind}:${end.name}`, t);
    }
    const percent = (t) => 100 * t / TICKS_PER_SECOND / wallS;
    const list = (map, least) => [...map].filter(([, t]) => percent(t) >= least)
        .sort((a, b) => b[1] - a[1]).map(([key, t]) => `${key} ${percent(t).toFixed(1)}%`).join(', ');
    return {cpuS: ticks / TICKS_PER_SECOND, percent: percent(ticks), switches,
            kinds: list(byKind, 0.05), threads: list(byThread, 0.2)};
}

async function waitFor(page, test, arg, timeoutMs) {
    await page.waitForFunction(test, {timeout: timeoutMs, polling: POLL_MS}, arg);
}

const server = await serve(webDir);
const chromium = await launchChromium({autoplay: true});
try {
    const root = chromium.browser.process().pid;

    // ---- chromium's floor: a page that only plays silence, as the show's page plays ----
    const idle = await chromium.browser.newPage();
    await idle.goto(`${server.url}LICENSES.txt`);
    const floorState = await idle.evaluate(async (rateHz) => {
        const source = 'registerProcessor("silence", class extends AudioWorkletProcessor {' +
                       ' process() { return true; } });';
        const context = new AudioContext({sampleRate: rateHz, latencyHint: 'interactive'});
        await context.audioWorklet.addModule(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
        new AudioWorkletNode(context, 'silence', {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1]})
            .connect(context.destination);
        await context.resume();
        window.floorContext = context;
        return context.state;
    }, 48000);
    await sleep(SETTLE_MS);
    const floorBefore = sample(root);
    const floorStarted = process.hrtime.bigint();
    await sleep(FLOOR_MS);
    const floor = cost(floorBefore, sample(root), Number(process.hrtime.bigint() - floorStarted) / 1e9);
    await idle.close();
    console.log(`web floor chromium alone, a page playing a silent audio worklet (${floorState}): ` +
                `CPU/wall ${floor.percent.toFixed(1)}%  [${floor.kinds}]`);
    console.log(`web floor threads: ${floor.threads}`);

    // ---- the show ----
    const page = await chromium.browser.newPage();
    await page.goto(`${server.url}?autostart${process.argv[3] || ''}`);
    await waitFor(page, () => window.velvet1 && window.velvet1.state === 'running', null, 30000);
    const before = sample(root);
    const startedNs = process.hrtime.bigint();
    await waitFor(page, () => window.velvet1.state === 'ended', null, 300000);
    const wallS = Number(process.hrtime.bigint() - startedNs) / 1e9;
    const show = cost(before, sample(root), wallS);
    const run = await page.evaluate(() => window.velvet1);

    // The page's own figures where it gives them; else the time between the two states.
    const wallUs = run.wallUs || wallS * 1e6;
    const frames = run.pictures;
    console.log(`web       wall ${(wallUs / 1e6).toFixed(3)} s  nominal ` +
                (run.nominalUs ? `${(run.nominalUs / 1e6).toFixed(3)} s  wall/nominal ` +
                                 `${(wallUs / run.nominalUs).toFixed(5)} (goal <= 1.001: ` +
                                 `${wallUs / run.nominalUs <= 1.001 ? 'met' : 'not met'})`
                               : '? (not reported)') +
                `  CPU ${show.cpuS.toFixed(2)} s  CPU/wall ${show.percent.toFixed(1)}% (goal <= ` +
                `${GOAL_PERCENT}%: ${show.percent <= GOAL_PERCENT ? 'met' : 'not met'}; chromium's ` +
                `floor ${floor.percent.toFixed(1)}%, the show ${(show.percent - floor.percent).toFixed(1)}% ` +
                `above it)  wake-ups ${show.switches}` +
                (frames ? ` for ${frames} pictures: ${(show.switches / frames).toFixed(1)} per picture` +
                          (run.turns ? `; the page's own turns ${run.turns}, ` +
                                       `${(run.turns / frames).toFixed(2)} per picture` : '')
                        : '') +
                `; sound ${run.sound ? 'on' : 'off'}` +
                (run.audio ? `, ${run.audio.underruns} underruns` : '') + `, exit ${run.exitCode}`);
    console.log(`web       by process: ${show.kinds}`);
    console.log(`web       threads: ${show.threads}`);
} finally {
    await chromium.close();
    server.stop();
}
