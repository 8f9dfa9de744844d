// One whole show in real time in headless chromium (1280x800, sound allowed), for
// bench/live_timing.sh, beside a yardstick page in the same browser: the least a page
// showing the show must do (a 720x400 canvas scaled to the window by CSS, a new picture
// at the show's own picture rate through a moving 16-colour palette, one putImageData
// each, a silent audio worklet). For the show: how late it ended (wall / nominal, from
// the page's own clock), the processor all of chromium's processes took over its wall
// time, its wake-ups (context switches of every thread) per picture, and where the
// processor went, by process and by thread. Then one element of the example page playing.
// Each pair is one line `PAIR <what> <cpu_percent> <yardstick_cpu_percent>`.
// Usage: node tests/web/live_cost.mjs WEB_DIR [QUERY]   (prints figures, asserts nothing)
//   QUERY is added to the page's address after ?autostart, e.g. &webgl
import {existsSync, readFileSync, readdirSync} from 'node:fs';
import {join} from 'node:path';

import {launchChromium, serve} from './lib.mjs';

const webDir = process.argv[2];
if (!webDir) {
    console.error('usage: node tests/web/live_cost.mjs WEB_DIR [QUERY]');
    process.exit(2);
}
const TICKS_PER_SECOND = 100;  // USER_HZ, as /proc counts times
const GOAL_RATIO = 1.1;
// A page just loaded still compiles and settles for a second or two: the yardstick is
// measured after.
const SETTLE_MS = 3000;
const YARDSTICK_MS = 20000;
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

// The yardstick, in a page of the same server: `rate` pictures a second, each a fixed
// pattern of 16 colours through a palette that moves every picture, put into a 720x400
// canvas that CSS scales to the largest 4:3 of the 1280x800 window, as the show's.
async function yardstick(browser, url, rate, desynchronized) {
    const page = await browser.newPage();
    await page.goto(url);
    const state = await page.evaluate(async (rateHz, picturesPerSecond, desynchronized) => {
        document.documentElement.style.cssText = 'margin:0;height:100%;background:#000;overflow:hidden';
        document.body.style.cssText = 'margin:0';
        document.body.textContent = '';
        const canvas = document.createElement('canvas');
        canvas.width = 720;
        canvas.height = 400;
        canvas.style.cssText = 'position:fixed;left:107px;top:0;width:1066px;height:800px;' +
                               'image-rendering:pixelated';
        document.body.appendChild(canvas);
        // Desynchronized, the page's own way to draw: the least a page can.
        const context = canvas.getContext('2d', {alpha: false, desynchronized});
        const picture = context.createImageData(720, 400);
        const pixels = new Uint32Array(picture.data.buffer);
        const indices = new Uint8Array(720 * 400);
        for (let i = 0; i < indices.length; ++i) indices[i] = (i * 7 + (i >> 9) * 13) & 15;
        const palette = new Uint32Array(16);
        let frame = 0;
        const started = performance.now();
        const draw = () => {
            ++frame;
            for (let c = 0; c < 16; ++c) {
                const level = (c * 16 + frame * 4) & 255;
                palette[c] = 0xff000000 | (level << 16) | ((255 - level) << 8) | ((level * 3) & 255);
            }
            for (let i = 0; i < pixels.length; ++i) pixels[i] = palette[indices[i]];
            context.putImageData(picture, 0, 0);
            setTimeout(draw, Math.max(0, started + (frame + 1) * 1000 / picturesPerSecond - performance.now()));
        };
        draw();
        const source = 'registerProcessor("silence", class extends AudioWorkletProcessor {' +
                       ' process() { return true; } });';
        const audio = new AudioContext({sampleRate: rateHz, latencyHint: 'interactive'});
        await audio.audioWorklet.addModule(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
        new AudioWorkletNode(audio, 'silence', {numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1]})
            .connect(audio.destination);
        await audio.resume();
        window.yardstickFrames = () => frame;
        return audio.state;
    }, 48000, rate, desynchronized);
    return {page, state};
}

// The yardstick's figures over YARDSTICK_MS, once it has settled.
async function measureYardstick(root, browser, url, rate, desynchronized) {
    const yard = await yardstick(browser, url, rate, desynchronized);
    await sleep(SETTLE_MS);
    const before = sample(root);
    const framesBefore = await yard.page.evaluate(() => window.yardstickFrames());
    const started = process.hrtime.bigint();
    await sleep(YARDSTICK_MS);
    const wallS = Number(process.hrtime.bigint() - started) / 1e9;
    const result = cost(before, sample(root), wallS);
    result.frames = await yard.page.evaluate(() => window.yardstickFrames()) - framesBefore;
    result.wallS = wallS;
    result.state = yard.state;
    await yard.page.close();
    return result;
}

function report(name, show, run, wallS) {
    const wallUs = run.wallUs || wallS * 1e6;
    const frames = run.pictures;
    console.log(`${name.padEnd(9)} wall ${(wallUs / 1e6).toFixed(3)} s  nominal ` +
                (run.nominalUs ? `${(run.nominalUs / 1e6).toFixed(3)} s  wall/nominal ` +
                                 `${(wallUs / run.nominalUs).toFixed(5)}`
                               : '? (not reported)') +
                `  CPU ${show.cpuS.toFixed(2)} s  CPU/wall ${show.percent.toFixed(1)}%  wake-ups ${show.switches}` +
                (frames ? ` for ${frames} pictures (${(frames * 1e6 / wallUs).toFixed(1)} a second): ` +
                          `${(show.switches / frames).toFixed(1)} per picture` +
                          (run.turns ? `; the page's own turns ${run.turns}, ` +
                                       `${(run.turns / frames).toFixed(2)} per picture` : '')
                        : '') +
                `; sound ${run.sound ? 'on' : 'off'}` +
                (run.audio ? `, ${run.audio.underruns} underruns` : '') + `, exit ${run.exitCode}`);
    console.log(`${name.padEnd(9)} by process: ${show.kinds}`);
    console.log(`${name.padEnd(9)} threads: ${show.threads}`);
}

// One show from its start to its end: what chromium took meanwhile, and the show's figures.
// `element`: the first element's hook, else the page's (window.velvet1).
async function measureShow(root, page, element) {
    const stateIs = (e, wanted) => {
        const hook = e ? document.querySelector('velvet1-show').hook : window.velvet1;
        return !!hook && hook.state === wanted;
    };
    await page.waitForFunction(stateIs, {timeout: 30000, polling: POLL_MS}, element, 'running');
    const before = sample(root);
    const startedNs = process.hrtime.bigint();
    await page.waitForFunction(stateIs, {timeout: 300000, polling: POLL_MS}, element, 'ended');
    const wallS = Number(process.hrtime.bigint() - startedNs) / 1e9;
    const show = cost(before, sample(root), wallS);
    const run = await page.evaluate((e) => {
        const hook = e ? document.querySelector('velvet1-show').hook : window.velvet1;
        const {state, exitCode, wallUs, nominalUs, pictures, turns, sound, audio} = hook;
        return {state, exitCode, wallUs, nominalUs, pictures, turns, sound, audio};
    }, element);
    return {show, run, wallS};
}

const pair = (name, show, yard) =>
    console.log(`PAIR ${name} ${show.percent.toFixed(2)} ${yard.percent.toFixed(2)}`);
const ratioLine = (name, show, yard) => {
    const ratio = show.percent / yard.percent;
    console.log(`${name.padEnd(9)} ${show.percent.toFixed(1)}% against the yardstick page's ` +
                `${yard.percent.toFixed(1)}%: ${ratio.toFixed(2)} times (goal <= ${GOAL_RATIO}: ` +
                `${ratio <= GOAL_RATIO ? 'met' : 'not met'})`);
};

const server = await serve(webDir);
const chromium = await launchChromium({autoplay: true});
try {
    const root = chromium.browser.process().pid;

    // ---- the show's page ----
    const page = await chromium.browser.newPage();
    await page.goto(`${server.url}?autostart${process.argv[3] || ''}`);
    const shown = await measureShow(root, page, false);
    await page.close();
    report('web', shown.show, shown.run, shown.wallS);
    const rate = shown.run.pictures ? shown.run.pictures * 1e6 / (shown.run.wallUs || shown.wallS * 1e6) : 23.2;

    // ---- the yardstick, at the show's picture rate; and drawn without desynchronizing ----
    const yardCost = await measureYardstick(root, chromium.browser, `${server.url}LICENSES.txt`, rate, true);
    console.log(`yardstick ${(yardCost.frames / yardCost.wallS).toFixed(1)} pictures a second (the show's ` +
                `${rate.toFixed(1)}), silent worklet ${yardCost.state}: CPU/wall ${yardCost.percent.toFixed(1)}%  ` +
                `wake-ups ${(yardCost.switches / Math.max(1, yardCost.frames)).toFixed(1)} per picture  [${yardCost.kinds}]`);
    console.log(`yardstick threads: ${yardCost.threads}`);
    const plain = await measureYardstick(root, chromium.browser, `${server.url}LICENSES.txt`, rate, false);
    console.log(`yardstick drawn through the page's compositor frames (not desynchronized): CPU/wall ` +
                `${plain.percent.toFixed(1)}%  [${plain.kinds}]`);
    ratioLine('web', shown.show, yardCost);
    pair('page', shown.show, yardCost);

    // ---- one element of the example page playing, the other still ----
    if (existsSync(join(webDir, 'example.html'))) {
        const example = await chromium.browser.newPage();
        await example.goto(`${server.url}example.html`);
        await waitFor(example, () => {
            const e = document.querySelector('velvet1-show');
            return e && e.hook && e.hook.state === 'waiting' && e.hook.ready;
        }, null, 30000);
        await example.evaluate(() => document.querySelector('velvet1-show').play());
        const element = await measureShow(root, example, true);
        await example.close();
        report('element', element.show, element.run, element.wallS);
        ratioLine('element', element.show, yardCost);
        pair('element', element.show, yardCost);
    }
} finally {
    await chromium.close();
    server.stop();
}
