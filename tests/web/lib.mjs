// Shared by the page's tests and bench: the built page served on 127.0.0.1 by python's
// http.server, Debian's chromium driven headless by puppeteer-core, the native recorder's
// outputs to compare with, and a small PNG reader for the recorder's frames.
import {spawn, execFileSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {existsSync, mkdtempSync, readFileSync, readdirSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {delimiter, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {inflateSync} from 'node:zlib';

import puppeteer from 'puppeteer-core';

export const SCREEN_WIDTH = 720;
export const SCREEN_HEIGHT = 400;

// The chromium named in VELVET1_CHROMIUM, else the first chromium on PATH.
export function findChromium() {
    const named = process.env.VELVET1_CHROMIUM;
    if (named) {
        if (!existsSync(named)) throw new Error(`VELVET1_CHROMIUM=${named} does not exist`);
        return named;
    }
    for (const dir of (process.env.PATH || '').split(delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const path = join(dir, name);
            if (dir && existsSync(path)) return path;
        }
    }
    throw new Error('chromium not found on PATH (Debian package chromium) nor in VELVET1_CHROMIUM');
}

export function tempDir(prefix) {
    return mkdtempSync(join(tmpdir(), prefix));
}

// Serves `dir` on 127.0.0.1 at a port the system picks, with the page's own server
// (web/serve.py, as scripts/web.sh serve runs it); resolves to {url, stop}.
export const SERVER = fileURLToPath(new URL('../../web/serve.py', import.meta.url));
export function serve(dir) {
    return new Promise((resolve, reject) => {
        const server = spawn('python3', ['-u', SERVER, dir, '0'],
                             {stdio: ['ignore', 'pipe', 'pipe']});
        let seen = '';
        const timer = setTimeout(() => reject(new Error('the page server did not start')), 10000);
        server.on('error', reject);
        server.stdout.on('data', (data) => {
            seen += data;
            const match = /127\.0\.0\.1:(\d+)/.exec(seen);
            if (match) {
                clearTimeout(timer);
                resolve({url: `http://127.0.0.1:${match[1]}/`, port: Number(match[1]),
                         stop: () => server.kill('SIGTERM')});
            }
        });
        server.stderr.resume();
    });
}

// A fresh headless chromium with its own profile, kept off the network (no QUIC, no
// background fetches, updates or sync). No GPU here: the page is composited in software,
// which costs the processor more than a real browser's GPU would, never less. Autoplay
// stands in for the visitor's click that allows sound; gestureForSound asks for a desktop
// chromium's own policy, sound only after a click, which headless lifts by default.
export async function launchChromium({autoplay = false, gestureForSound = false} = {}) {
    const profile = tempDir('velvet1-chromium-');
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync', `--user-data-dir=${profile}`];
    // Chromium refuses to start as root with its sandbox on.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    if (autoplay) args.push('--autoplay-policy=no-user-gesture-required');
    if (gestureForSound) args.push('--autoplay-policy=document-user-activation-required');
    const browser = await puppeteer.launch({
        executablePath: findChromium(), headless: true, args,
        defaultViewport: {width: 1280, height: 800},
    });
    const close = async () => {
        await browser.close();
        rmSync(profile, {recursive: true, force: true});
    };
    return {browser, close};
}

// Waits until window.velvet1.state is `state`, polling; throws after timeout_ms.
export async function waitForState(page, state, timeoutMs) {
    await page.waitForFunction((s) => window.velvet1 && window.velvet1.state === s,
                               {timeout: timeoutMs, polling: 100}, state);
}

// The canvas's 720x400 pixels as RGBA bytes, read back from what the page draws with.
export async function canvasPixels(page) {
    const base64 = await page.evaluate(() => {
        const data = window.velvet1.readPicture();
        let text = '';
        for (let i = 0; i < data.length; i += 0x8000)
            text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
        return btoa(text);
    });
    return Buffer.from(base64, 'base64');
}

export function sha256(bytes) {
    return createHash('sha256').update(bytes).digest('hex');
}

// The samples of a 16-bit PCM WAV: the bytes of its data chunk.
export function wavData(path) {
    const wav = readFileSync(path);
    if (wav.toString('ascii', 0, 4) !== 'RIFF' || wav.toString('ascii', 8, 12) !== 'WAVE')
        throw new Error(`${path} is not a WAV file`);
    for (let at = 12; at + 8 <= wav.length;) {
        const id = wav.toString('ascii', at, at + 4);
        const size = wav.readUInt32LE(at + 4);
        if (id === 'data') return wav.subarray(at + 8, at + 8 + size);
        at += 8 + size + (size & 1);
    }
    throw new Error(`${path} has no data chunk`);
}

// An 8-bit-or-less palette PNG, as the recorder writes its frames, as RGBA bytes.
export function readPalettePng(path) {
    const png = readFileSync(path);
    let width = 0, height = 0, depth = 0, palette = null;
    const idat = [];
    for (let at = 8; at < png.length;) {
        const size = png.readUInt32BE(at);
        const type = png.toString('ascii', at + 4, at + 8);
        const body = png.subarray(at + 8, at + 8 + size);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            depth = body[8];
            if (body[9] !== 3 || body[12] !== 0) throw new Error(`${path}: not a plain palette PNG`);
        } else if (type === 'PLTE') {
            palette = body;
        } else if (type === 'IDAT') {
            idat.push(body);
        }
        at += 12 + size;
    }
    const raw = inflateSync(Buffer.concat(idat));
    const stride = Math.ceil(width * depth / 8);
    const rows = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        const previous = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
        const out = rows.subarray(y * stride, (y + 1) * stride);
        for (let x = 0; x < stride; ++x) {
            const a = x > 0 ? out[x - 1] : 0, b = previous[x], c = x > 0 ? previous[x - 1] : 0;
            let predicted = 0;
            if (filter === 1) predicted = a;
            else if (filter === 2) predicted = b;
            else if (filter === 3) predicted = (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            out[x] = (line[x] + predicted) & 0xff;
        }
    }
    const rgba = Buffer.alloc(width * height * 4);
    const perByte = 8 / depth, mask = (1 << depth) - 1;
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            const byte = rows[y * stride + Math.floor(x / perByte)];
            const index = (byte >> (8 - depth * (1 + x % perByte))) & mask;
            rgba.set([palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2], 255],
                     (y * width + x) * 4);
        }
    }
    return {width, height, rgba};
}

// The native recorder's trace, WAV and frames of one whole show, in a temporary directory.
export function recordNative(buildDir) {
    const dir = tempDir('velvet1-native-');
    const started = process.hrtime.bigint();
    execFileSync(join(buildDir, 'velvet1-record'),
                 ['--trace', join(dir, 'trace.txt'), '--audio', join(dir, 'song.wav'),
                  '--frames', join(dir, 'frames')], {stdio: ['ignore', 'ignore', 'inherit']});
    const frames = readdirSync(join(dir, 'frames')).filter((f) => f.endsWith('.png')).sort();
    return {
        dir,
        seconds: Number(process.hrtime.bigint() - started) / 1e9,
        trace: readFileSync(join(dir, 'trace.txt'), 'latin1'),
        song: wavData(join(dir, 'song.wav')),
        lastFrame: join(dir, 'frames', frames[frames.length - 1]),
        remove: () => rmSync(dir, {recursive: true, force: true}),
    };
}

// Where the tests find what they need: the page's directory and the native build.
export function testSetting(name) {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set (tests/e2e/web_page.sh sets it)`);
    return value;
}
