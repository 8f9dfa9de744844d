// `autoplay` where the browser refuses sound without a gesture (a desktop chromium's own
// policy): the show starts silent and says so, keeps its time,
// a click on it gives sound from where it is, and the page's shows still share one audio
// context; the show ends exact.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchChromium, readPalettePng, recordNative, serve, testSetting} from './lib.mjs';

let native, server, chromium, lastFrame;

before(async () => {
    native = recordNative(testSetting('VELVET1_BUILD_DIR'));
    lastFrame = readPalettePng(native.lastFrame);
    server = await serve(testSetting('VELVET1_WEB_DIR'));
    chromium = await launchChromium({gestureForSound: true});
});

after(async () => {
    if (chromium) await chromium.close();
    if (server) server.stop();
    if (native) native.remove();
});

// Puppeteer's own evaluations count as the visitor's gestures, which would allow sound:
// here the page is asked through the protocol without one, waits bounded in count.
function askerOf(session) {
    const ask = async (fn, ...args) => {
        const reply = await session.send('Runtime.evaluate', {
            expression: `(${fn})(...${JSON.stringify(args)})`, awaitPromise: true, returnByValue: true,
            userGesture: false});
        if (reply.exceptionDetails) throw new Error(reply.exceptionDetails.exception.description);
        return reply.result.value;
    };
    const waitFor = async (fn, timeoutMs, ...args) => {
        for (let tries = Math.ceil(timeoutMs / 100); tries > 0; --tries) {
            if (await ask(fn, ...args)) return;
            await new Promise((resolve) => setTimeout(resolve, 100));
        }
        throw new Error(`not reached in ${timeoutMs} ms: ${fn}`);
    };
    return {ask, waitFor};
}

const pictureOf = (ask, id) => ask((i) => {
    const data = document.getElementById(i).hook.readPicture();
    let text = '';
    for (let at = 0; at < data.length; at += 0x8000) text += String.fromCharCode.apply(null, data.subarray(at, at + 0x8000));
    return btoa(text);
}, id).then((base64) => Buffer.from(base64, 'base64'));

const playedPast = (id, frames) => {
    const a = document.getElementById(id).hook.audio;
    return !!a && a.played > frames;
};

test('autoplay refused sound: silent, on time, a click gives sound; one audio context', async () => {
    const page = await chromium.browser.newPage();
    const {ask, waitFor} = askerOf(await page.createCDPSession());
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));
    await page.evaluateOnNewDocument(() => {
        // Every audio context the page makes, counted.
        window.audioContexts = 0;
        const Original = window.AudioContext;
        window.AudioContext = class extends Original {
            constructor(...args) {
                super(...args);
                window.audioContexts += 1;
            }
        };
        window.events = [];
        // The first show of the example page autoplays; its events noted from the start.
        new MutationObserver(() => {
            const first = document.getElementById('first');
            if (!first || first.hasAttribute('autoplay')) return;
            first.setAttribute('autoplay', '');
            for (const id of ['first', 'second']) {
                const show = document.getElementById(id);
                for (const name of ['play', 'pause', 'ended', 'soundchange'])
                    show && show.addEventListener(name, () => window.events.push(`${id} ${name}`));
            }
        }).observe(document, {childList: true, subtree: true});
    });
    await page.goto(`${server.url}example.html`);
    const look = () => ask(() => [...document.querySelectorAll('velvet1-show')].map((s) => ({
        state: s.state, sound: s.sound, paused: s.paused, played: s.hook.audio ? s.hook.audio.played : 0,
        unsilence: !s.shadowRoot.querySelector('.unsilence').hidden})));

    await waitFor(() => document.getElementById('first').state === 'running', 30000);
    assert.equal(await ask(() => navigator.userActivation.hasBeenActive), false);
    // The show moves, silent, and offers sound.
    await waitFor(() => {
        const data = document.getElementById('first').hook.readPicture();
        let h = 0;
        for (let i = 0; i < data.length; i += 97) h = (h * 31 + data[i]) | 0;
        return window.firstPicture === undefined ? (window.firstPicture = h, false) : h !== window.firstPicture;
    }, 20000);
    let [first, second] = await look();
    assert.deepEqual(first, {state: 'running', sound: false, paused: false, played: 0, unsilence: true});
    assert.equal(second.state, 'waiting');
    assert.equal(await ask(() => document.getElementById('first').hook.sound), false);

    // A click on the show: its song is heard from where the show is.
    await page.click('#first');
    await waitFor(playedPast, 20000, 'first', 48000);
    [first] = await look();
    assert.equal(first.sound, true);
    assert.equal(first.unsilence, false);

    // The other show, started by a click, sounds through the same context; the first holds.
    await ask(() => document.getElementById('second').scrollIntoView());
    await page.click('#second');
    await waitFor(playedPast, 20000, 'second', 48000);
    [first, second] = await look();
    assert.equal(second.sound, true);
    assert.equal(first.paused, true);
    assert.equal(await ask(() => window.audioContexts), 1);
    await ask(() => document.getElementById('second').stop());
    await ask(() => {
        window.scrollTo(0, 0);
        document.getElementById('first').play();
    });

    await waitFor(() => document.getElementById('first').state === 'ended', 200000);
    const run = await ask(() => {
        const {exitCode, wallUs, nominalUs} = document.getElementById('first').hook;
        return {exitCode, wallUs, nominalUs};
    });
    assert.equal(run.exitCode, 0);
    const late = run.wallUs / run.nominalUs;
    assert.ok(late <= 1.001, `wall/nominal ${late}`);
    const picture = await pictureOf(ask, 'first');
    let differing = 0;
    for (let i = 0; i < picture.length; ++i) if (picture[i] !== lastFrame.rgba[i]) ++differing;
    assert.equal(differing, 0, 'the last picture');
    assert.deepEqual(await ask(() => window.events), [
        'first play', 'first soundchange', 'first pause', 'second play', 'first play', 'first ended']);
    assert.equal(await ask(() => window.audioContexts), 1);
    assert.deepEqual(problems, []);
    await page.close();
});
