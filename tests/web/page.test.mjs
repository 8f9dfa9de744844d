// The page as a visitor meets it: a still screen until a click or a key, the picture at
// 4:3 with black around, full screen on a key and a button, the PC's break keys doing
// nothing, and at the end an offer to play again, which plays the same show again.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {readFileSync, rmSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchChromium, serve, tempDir, testSetting, waitForState} from './lib.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let server, chromium, nativeTrace;

before(async () => {
    const scratch = tempDir('velvet1-page-');
    execFileSync(join(testSetting('VELVET1_BUILD_DIR'), 'velvet1-record'),
                 ['--trace', join(scratch, 'trace.txt')]);
    nativeTrace = readFileSync(join(scratch, 'trace.txt'), 'latin1');
    rmSync(scratch, {recursive: true, force: true});
    server = await serve(testSetting('VELVET1_WEB_DIR'));
    chromium = await launchChromium();
});

after(async () => {
    if (chromium) await chromium.close();
    if (server) server.stop();
});

async function openPage(query) {
    const page = await chromium.browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(`${server.url}${query}`);
    return {page, errors};
}

test('the page waits, still, for a key; the show then runs and can be played again', async () => {
    const {page, errors} = await openPage('?speed=0&trace');
    await page.waitForFunction(
        () => document.getElementById('prompt').textContent.includes('press a key to start'),
        {timeout: 30000});
    const screen = await page.$eval('#screen', (c) => [c.tagName, c.width, c.height]);
    assert.deepEqual(screen, ['CANVAS', 720, 400]);
    await sleep(700);
    assert.equal(await page.evaluate(() => window.velvet1.state), 'waiting');
    assert.equal(await page.$eval('#prompt', (p) => p.hidden), false);

    // A modifier alone is no start.
    await page.keyboard.press('Shift');
    await sleep(200);
    assert.equal(await page.evaluate(() => window.velvet1.state), 'waiting');

    await page.keyboard.press('x');
    await waitForState(page, 'ended', 60000);
    let run = await page.evaluate(() => window.velvet1);
    assert.equal(run.exitCode, 0);
    assert.ok(run.trace === nativeTrace, 'the first show\'s trace is not the recorder\'s');
    assert.equal(await page.$eval('#prompt', (p) => p.hidden), true);
    assert.equal(await page.$eval('#again', (b) => b.hidden), false);

    await page.click('#again');
    await page.waitForFunction(() => window.velvet1.runs === 2 && window.velvet1.state === 'ended',
                               {timeout: 60000, polling: 20});
    run = await page.evaluate(() => window.velvet1);
    assert.equal(run.exitCode, 0);
    assert.ok(run.trace === nativeTrace, 'the show played again has another trace');
    assert.deepEqual(errors, []);
    await page.close();
});

test('the picture is the largest 4:3 that fits, black around it', async () => {
    const {page} = await openPage('?autostart&speed=0');
    await waitForState(page, 'ended', 60000);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    // The page is 1280x800: the picture is 1066x800 at x = 107.
    const columns = await page.evaluate(() => {
        const view = document.getElementById('view');
        const data = view.getContext('2d').getImageData(0, 0, view.width, view.height).data;
        const lit = (x) => {
            for (let y = 0; y < view.height; ++y) {
                const i = (y * view.width + x) * 4;
                if (data[i] || data[i + 1] || data[i + 2]) return true;
            }
            return false;
        };
        let first = -1, last = -1;
        for (let x = 0; x < view.width; ++x) {
            if (lit(x)) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return {width: view.width, height: view.height, first, last};
    });
    assert.deepEqual([columns.width, columns.height], [1280, 800]);
    // The closing line starts at the picture's left edge and ends short of its right one.
    assert.ok(columns.first >= 107 && columns.first <= 110, `picture starts at ${columns.first}`);
    assert.ok(columns.last < 1280 - 107, `something drawn at ${columns.last}, in the black border`);
    await page.close();
});

test('F and the button toggle full screen', async () => {
    const {page} = await openPage('?speed=0');
    await waitForState(page, 'waiting', 30000);
    const isFull = () => page.evaluate(() => document.fullscreenElement !== null);
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement !== null, {timeout: 5000});
    assert.equal(await page.evaluate(() => window.velvet1.state), 'waiting',
                 'the full-screen key started the show');
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement === null, {timeout: 5000});
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null, {timeout: 5000});
    assert.equal(await isFull(), true);
    await page.close();
});

test('Ctrl-C and Ctrl-Break are the PC\'s: the page takes them and the show goes on', async () => {
    const {page, errors} = await openPage('');
    await waitForState(page, 'waiting', 30000);
    await page.click('#prompt');
    await waitForState(page, 'running', 10000);
    const taken = await page.evaluate(() => {
        const results = [];
        for (const init of [{key: 'c', code: 'KeyC', ctrlKey: true},
                            {key: 'Cancel', code: 'Pause', ctrlKey: true}]) {
            const event = new KeyboardEvent('keydown', {...init, bubbles: true, cancelable: true});
            window.dispatchEvent(event);
            results.push(event.defaultPrevented);
        }
        return results;
    });
    assert.deepEqual(taken, [true, true]);
    await page.keyboard.down('Control');
    await page.keyboard.press('c');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');
    await sleep(1500);
    const run = await page.evaluate(() => window.velvet1);
    assert.equal(run.state, 'running');
    assert.equal(run.exitCode, null);
    assert.deepEqual(errors, []);
    await page.close();
});
