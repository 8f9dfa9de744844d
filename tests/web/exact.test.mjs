// The page on the virtual clock against the native recorder: the same trace, byte for
// byte; the same song, sample for sample; the same last picture, pixel for pixel, drawn
// with canvas 2D and with WebGL.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {canvasPixels, launchChromium, readPalettePng, recordNative, serve, sha256,
        testSetting, waitForState} from './lib.mjs';

let native, server, chromium, result, webglRun;

before(async () => {
    native = recordNative(testSetting('VELVET1_BUILD_DIR'));
    server = await serve(testSetting('VELVET1_WEB_DIR'));
    chromium = await launchChromium();
    const page = await chromium.browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(`${server.url}?autostart&speed=0&trace&song`);
    await waitForState(page, 'ended', 120000);
    result = await page.evaluate(() => ({
        exitCode: window.velvet1.exitCode, trace: window.velvet1.trace, song: window.velvet1.song,
        error: window.velvet1.error,
    }));
    result.pixels = await canvasPixels(page);
    result.painter = await page.evaluate(() => window.velvet1.painter);
    result.errors = errors;
    // The other painter needs only its last picture, so no trace or song is kept.
    const webglPage = await chromium.browser.newPage();
    await webglPage.goto(`${server.url}?autostart&speed=0&webgl`);
    await waitForState(webglPage, 'ended', 120000);
    webglRun = {pixels: await canvasPixels(webglPage),
                painter: await webglPage.evaluate(() => window.velvet1.painter)};
});

after(async () => {
    if (chromium) await chromium.close();
    if (server) server.stop();
    if (native) native.remove();
});

test('the show ends with exit code 0 and no page error', () => {
    assert.deepEqual(result.errors, []);
    assert.equal(result.error, undefined);
    assert.equal(result.exitCode, 0);
});

test('the trace is the recorder\'s, byte for byte', () => {
    assert.equal(typeof result.trace, 'string');
    assert.ok(result.trace.length === native.trace.length && result.trace === native.trace,
              `trace differs: ${result.trace.length} bytes against the recorder's ${native.trace.length}`);
});

test('the song\'s 16-bit samples are the recorder\'s WAV', () => {
    assert.equal(result.song.frames * 2, native.song.length);
    assert.equal(result.song.sha256, sha256(native.song));
});

test('the canvas ends on the recorder\'s last frame, with either painter', () => {
    // Headless chromium renders WebGL in software (SwiftShader): canvas 2D by default,
    // WebGL when asked for.
    assert.equal(result.painter, '2d');
    assert.equal(webglRun.painter, 'webgl');
    const png = readPalettePng(native.lastFrame);
    for (const run of [result, webglRun]) {
        assert.equal(png.width * png.height * 4, run.pixels.length);
        let differing = 0;
        for (let i = 0; i < png.rgba.length; ++i) if (png.rgba[i] !== run.pixels[i]) ++differing;
        assert.equal(differing, 0, `${run.painter}: ${differing} canvas bytes differ from ${native.lastFrame}`);
    }
});
