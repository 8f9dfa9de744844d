// One whole show in real time, as a visitor gets it with sound allowed: the canvas moves,
// the audio worklet plays the song, a hidden tab holds the show, and the page ends on the
// recorder's last frame with exit code 0.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {readdirSync, rmSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {canvasPixels, launchChromium, readPalettePng, serve, sha256, tempDir, testSetting,
        waitForState} from './lib.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let server, chromium, page, lastFrame, scratch;
const errors = [];

before(async () => {
    // The recorder's last frame; its trace and song are the virtual-clock test's business.
    scratch = tempDir('velvet1-realtime-');
    execFileSync(join(testSetting('VELVET1_BUILD_DIR'), 'velvet1-record'),
                 ['--frames', join(scratch, 'frames')], {stdio: ['ignore', 'ignore', 'inherit']});
    const frames = readdirSync(join(scratch, 'frames')).sort();
    lastFrame = readPalettePng(join(scratch, 'frames', frames[frames.length - 1]));

    server = await serve(testSetting('VELVET1_WEB_DIR'));
    chromium = await launchChromium({autoplay: true});
    page = await chromium.browser.newPage();
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(`${server.url}?autostart`);
    await waitForState(page, 'running', 30000);
});

after(async () => {
    if (chromium) await chromium.close();
    if (server) server.stop();
    if (scratch) rmSync(scratch, {recursive: true, force: true});
});

test('the show starts by itself, with sound', async () => {
    assert.equal(await page.evaluate(() => window.velvet1.sound), true);
});

test('the canvas changes as the show runs', async () => {
    const seen = new Set();
    for (let i = 0; i < 8; ++i) {
        seen.add(sha256(await canvasPixels(page)));
        await sleep(400);
    }
    assert.ok(seen.size >= 3, `only ${seen.size} different pictures in 3 seconds`);
});

test('the audio worklet plays the song, not silence', async () => {
    await page.waitForFunction(
        () => window.velvet1.audio && window.velvet1.audio.played > 48000 &&
              window.velvet1.audio.peak > 1000,
        {timeout: 20000, polling: 200});
});

test('a hidden tab holds the show and its sound; shown again, it goes on', async () => {
    const setHidden = (hidden) => page.evaluate((h) => {
        Object.defineProperty(document, 'visibilityState', {value: h ? 'hidden' : 'visible',
                                                            configurable: true});
        document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    await sleep(300);
    const held = sha256(await canvasPixels(page));
    const playedBefore = await page.evaluate(() => window.velvet1.audio.played);
    await sleep(1500);
    assert.equal(sha256(await canvasPixels(page)), held, 'the picture moved while hidden');
    assert.equal(await page.evaluate(() => window.velvet1.audio.played), playedBefore,
                 'sound went on while hidden');
    assert.equal(await page.evaluate(() => window.velvet1.state), 'running');
    await setHidden(false);
    await page.waitForFunction((before) => window.velvet1.audio.played > before,
                               {timeout: 5000, polling: 100}, playedBefore);
    const seen = new Set();
    for (let i = 0; i < 6; ++i) {
        seen.add(sha256(await canvasPixels(page)));
        await sleep(300);
    }
    assert.ok(seen.size >= 2, 'the show did not go on after the tab was shown');
});

test('the show ends with exit code 0 on the recorder\'s last frame', async () => {
    await waitForState(page, 'ended', 150000);
    const run = await page.evaluate(() => window.velvet1);
    assert.equal(run.exitCode, 0);
    assert.deepEqual(errors, []);
    const pixels = await canvasPixels(page);
    assert.ok(Buffer.compare(pixels, lastFrame.rgba) === 0, 'the last picture is not the recorder\'s');
    assert.equal(await page.$eval('pierce/.again', (button) => button.hidden), false);
});
