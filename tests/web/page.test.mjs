// The page as a visitor meets it (one element filling the window): a still screen until
// a click or a key, the picture at 4:3 with black around, full screen on a key and a button, the PC's break keys doing
// nothing, and at the end an offer to play again, which plays the same show again.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {readFileSync, rmSync} from 'node:fs';
import {join, resolve} from 'node:path';
import {spawnSync} from 'node:child_process';
import {after, before, test} from 'node:test';

import {SERVER, canvasPixels, launchChromium, serve, tempDir, testSetting, waitForState}
    from './lib.mjs';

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

// The words the show offers or the failure it reports: the element's, or the page's own
// where the element could not even load.
const promptText = (page) => page.evaluate(() => {
    const root = document.querySelector('velvet1-show').shadowRoot;
    return root ? root.querySelector('.prompt').textContent : document.getElementById('fallback').textContent;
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
        () => document.querySelector('velvet1-show').shadowRoot.querySelector('.prompt').textContent ===
              'Click to start — about 75 s, with sound',
        {timeout: 30000});
    // One picture, 720x400, drawn once and scaled by the compositor.
    const screen = await page.$eval('pierce/canvas', (c) => [c.tagName, c.width, c.height]);
    assert.deepEqual(screen, ['CANVAS', 720, 400]);
    // Behind the invitation, the title's first picture, dimmed, and the credits.
    const title = await canvasPixels(page);
    let lit = 0;
    for (let i = 0; i < title.length; i += 4) if (title[i] || title[i + 1] || title[i + 2]) ++lit;
    assert.ok(lit > 720 * 400 / 10, `only ${lit} lit pixels in the title picture`);
    assert.match(await page.$eval('pierce/canvas', (v) => getComputedStyle(v).filter), /brightness/);
    const licences = await page.$eval('pierce/.credits a', (a) => a.href);
    assert.match(await (await fetch(licences)).text(), /GNU LESSER GENERAL PUBLIC LICENSE/i);
    await sleep(700);
    assert.equal(await page.evaluate(() => window.velvet1.state), 'waiting');
    assert.equal(await page.$eval('pierce/.prompt', (p) => p.hidden), false);

    // A modifier alone is no start.
    await page.keyboard.press('Shift');
    await sleep(200);
    assert.equal(await page.evaluate(() => window.velvet1.state), 'waiting');

    await page.keyboard.press('x');
    await waitForState(page, 'ended', 60000);
    let run = await page.evaluate(() => window.velvet1);
    assert.equal(run.exitCode, 0);
    assert.ok(run.trace === nativeTrace, 'the first show\'s trace is not the recorder\'s');
    assert.equal(await page.$eval('pierce/.prompt', (p) => p.hidden), true);
    assert.equal(await page.$eval('pierce/.again', (b) => b.hidden), false);
    assert.equal(await page.$eval('pierce/canvas', (v) => getComputedStyle(v).filter), 'none');

    await page.click('pierce/.again');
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
    // The page is 1280x800: the picture is 1066x800 at x = 107, the canvas's 720x400
    // pixels scaled there by the compositor, each pixel sharp.
    const view = await page.$eval('pierce/canvas', (v) => {
        const r = v.getBoundingClientRect();
        return [r.x, r.y, r.width, r.height, v.width, v.height, getComputedStyle(v).imageRendering];
    });
    assert.deepEqual(view, [107, 0, 1066, 800, 720, 400, 'pixelated']);
    const shot = await page.screenshot({encoding: 'binary', type: 'png',
                                        clip: {x: 0, y: 0, width: 107, height: 800}});
    const border = await page.evaluate(async (base64) => {
        const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${base64}`)).blob());
        const canvas = new OffscreenCanvas(image.width, image.height);
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0);
        return context.getImageData(0, 0, image.width, image.height).data.some((v, i) => i % 4 !== 3 && v);
    }, Buffer.from(shot).toString('base64'));
    assert.equal(border, false, 'something drawn in the black border');
    await page.close();
});

test('the server sends the gzipped files; a busy port is one line', async () => {
    for (const name of ['velvet1.wasm', 'velvet1.js', 'index.html']) {
        const response = await fetch(`${server.url}${name}`, {headers: {'Accept-Encoding': 'gzip'}});
        assert.equal(response.headers.get('content-encoding'), 'gzip', name);
        assert.ok((await response.arrayBuffer()).byteLength > 0);
    }
    const wasm = await fetch(`${server.url}velvet1.wasm`);
    assert.equal(wasm.headers.get('content-type'), 'application/wasm');
    const busy = spawnSync('python3', [SERVER, testSetting('VELVET1_WEB_DIR'), String(server.port)],
                           {encoding: 'utf8', timeout: 10000});
    assert.equal(busy.status, 1);
    assert.match(busy.stderr, /^web\.sh serve: cannot listen on 127\.0\.0\.1:\d+: .+\n$/);
});

test('a page it cannot run says what failed, with no page error', async () => {
    const cases = [
        {name: 'opened as a file', url: `file://${resolve(testSetting('VELVET1_WEB_DIR'))}/index.html`,
         says: /must be served over HTTP/},
        {name: 'velvet1.js blocked', url: server.url, block: 'velvet1.js', says: /velvet1\.js/},
    ];
    for (const c of cases) {
        const page = await chromium.browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(String(error)));
        if (c.block) {
            await page.setRequestInterception(true);
            page.on('request', (r) => r.url().endsWith(c.block) ? r.abort() : r.continue());
        }
        await page.goto(c.url);
        await waitForState(page, 'failed', 10000);
        assert.match(await promptText(page), c.says, c.name);
        assert.deepEqual(errors, [], c.name);
        await page.close();
    }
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
    await page.click('pierce/.fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null, {timeout: 5000});
    assert.equal(await isFull(), true);
    await page.close();
});

test('Ctrl-C and Ctrl-Break are the PC\'s: the page takes them and the show goes on', async () => {
    const {page, errors} = await openPage('');
    await waitForState(page, 'waiting', 30000);
    await page.click('pierce/.prompt');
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
