// The <velvet1-show> element on the example page, two shows in a text under a CSP that
// allows only the site's own scripts (and WebAssembly compiled from them). On the virtual
// clock: both shows at once match the recorder (trace, song, last picture); the poster
// attribute; loop and stop(). In real time: pause() and play() with their events, the
// show's own clock keeping time across a pause; the pauses out of view and in a hidden
// tab; only one show sounding at a time.
import assert from 'node:assert/strict';
import {after, before, test} from 'node:test';

import {launchChromium, readPalettePng, recordNative, serve, sha256, testSetting} from './lib.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let native, server, chromium, lastFrame;

before(async () => {
    native = recordNative(testSetting('VELVET1_BUILD_DIR'));
    lastFrame = readPalettePng(native.lastFrame);
    server = await serve(testSetting('VELVET1_WEB_DIR'));
    chromium = await launchChromium({autoplay: true});
});

after(async () => {
    if (chromium) await chromium.close();
    if (server) server.stop();
    if (native) native.remove();
});

// The example page, its console's CSP reports and page errors gathered; resolves once
// both elements wait for a start.
async function openExample() {
    const page = await chromium.browser.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(String(error)));
    page.on('console', (message) => {
        if (/Content Security Policy|Refused to/i.test(message.text())) problems.push(message.text());
    });
    await page.evaluateOnNewDocument(() => {
        window.violations = [];
        document.addEventListener('securitypolicyviolation', (event) =>
            window.violations.push(`${event.violatedDirective} ${event.blockedURI}`));
    });
    await page.goto(`${server.url}example.html`);
    await page.waitForFunction(() => {
        const shows = document.querySelectorAll('velvet1-show');
        return shows.length === 2 && [...shows].every((s) => s.hook && s.hook.ready && s.state === 'waiting');
    }, {timeout: 30000, polling: 100});
    return {page, problems};
}

const pictureOf = (page, id) => page.evaluate((i) => {
    const data = document.getElementById(i).hook.readPicture();
    let text = '';
    for (let at = 0; at < data.length; at += 0x8000) text += String.fromCharCode.apply(null, data.subarray(at, at + 0x8000));
    return btoa(text);
}, id).then((base64) => Buffer.from(base64, 'base64'));

const differing = (a, b) => {
    let n = a.length === b.length ? 0 : Math.max(a.length, b.length);
    for (let i = 0; i < Math.min(a.length, b.length); ++i) if (a[i] !== b[i]) ++n;
    return n;
};

test('both shows of the page at once are the recorder\'s, under a \'self\'-only CSP', async () => {
    const {page, problems} = await openExample();
    // The CSP is in force: an inline script is refused (and reported, once).
    assert.equal(await page.evaluate(() => new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', () => resolve(window.inlineRan === undefined),
                                  {once: true});
        const script = document.createElement('script');
        script.textContent = 'window.inlineRan = true;';
        document.head.appendChild(script);
    })), true);
    await page.evaluate(() => { window.violations = []; });
    problems.length = 0;
    const posters = [await pictureOf(page, 'first'), await pictureOf(page, 'second')];
    assert.notEqual(sha256(posters[0]), sha256(posters[1]), 'poster="npt:30" shows the title too');
    for (const poster of posters) {
        let lit = 0;
        for (let i = 0; i < poster.length; i += 4) if (poster[i] || poster[i + 1] || poster[i + 2]) ++lit;
        assert.ok(lit > 720 * 400 / 20, `only ${lit} lit pixels in a poster`);
    }
    await page.evaluate(() => {
        for (const show of document.querySelectorAll('velvet1-show')) {
            show.loop = false;
            for (const name of ['virtual-clock', 'keep-trace', 'keep-song']) show.setAttribute(name, '');
        }
        for (const show of document.querySelectorAll('velvet1-show')) show.play();
    });
    await page.waitForFunction(() => [...document.querySelectorAll('velvet1-show')].every((s) => s.state === 'ended'),
                               {timeout: 120000, polling: 100});
    const runs = await page.evaluate(() => [...document.querySelectorAll('velvet1-show')].map((s) => ({
        id: s.id, exitCode: s.hook.exitCode, trace: s.hook.trace, song: s.hook.song})));
    const song = sha256(native.song);
    for (const run of runs) {
        assert.equal(run.exitCode, 0, run.id);
        assert.ok(run.trace === native.trace, `${run.id}: the trace is not the recorder's`);
        assert.equal(run.song.frames * 2, native.song.length, run.id);
        assert.equal(run.song.sha256, song, run.id);
        assert.equal(differing(await pictureOf(page, run.id), lastFrame.rgba), 0, `${run.id}: last picture`);
    }
    assert.deepEqual(await page.evaluate(() => window.violations), []);
    assert.deepEqual(problems, []);
    await page.close();
});

test('loop plays the show again; stop() ends it and shows the poster again', async () => {
    const {page, problems} = await openExample();
    const poster = sha256(await pictureOf(page, 'second'));
    await page.evaluate(() => {
        const show = document.getElementById('second');
        show.setAttribute('virtual-clock', '');
        window.events = [];
        for (const name of ['play', 'pause', 'ended']) show.addEventListener(name, () => window.events.push(name));
        show.play();
    });
    await page.waitForFunction(() => document.getElementById('second').hook.runs >= 2, {timeout: 60000, polling: 20});
    await page.evaluate(() => document.getElementById('second').stop());
    await page.waitForFunction(() => {
        const show = document.getElementById('second');
        return show.state === 'waiting' && !show.shadowRoot.querySelector('.prompt').hidden;
    }, {timeout: 30000, polling: 50});
    // Stopped while its second run played, or between that run's end and a third.
    assert.deepEqual((await page.evaluate(() => window.events)).slice(0, 3), ['play', 'ended', 'play']);
    assert.equal(sha256(await pictureOf(page, 'second')), poster);
    assert.deepEqual(problems, []);
    await page.close();
});

test('in real time: pause() and play() keep the show\'s time; held out of view, in a hidden tab, ' +
     'and while the other show plays', async () => {
    const {page, problems} = await openExample();
    await page.evaluate(() => {
        window.events = [];
        for (const show of document.querySelectorAll('velvet1-show')) {
            for (const name of ['play', 'pause', 'ended'])
                show.addEventListener(name, () => window.events.push(`${show.id} ${name}`));
        }
        // Room below the text, so that either show can be scrolled out of view.
        document.body.style.paddingBottom = '3000px';
    });
    const hookOf = (id) => page.evaluate((i) => {
        const {state, paused, sound, audio, exitCode, wallUs, nominalUs} = document.getElementById(i).hook;
        return {state, paused, sound, played: audio ? audio.played : 0, exitCode, wallUs, nominalUs};
    }, id);
    const played = async (id) => (await hookOf(id)).played;
    const waitPlayedPast = (id, frames) => page.waitForFunction(
        (i, f) => { const a = document.getElementById(i).hook.audio; return a && a.played > f; },
        {timeout: 20000, polling: 100}, id, frames);
    // Held: neither the picture nor the song moves.
    const assertHeld = async (id, what) => {
        const picture = sha256(await pictureOf(page, id));
        const before = await played(id);
        await sleep(1200);
        assert.equal(sha256(await pictureOf(page, id)), picture, `${what}: the picture moved`);
        assert.equal(await played(id), before, `${what}: the song went on`);
        assert.equal((await hookOf(id)).state, 'running', what);
    };

    await page.evaluate(() => document.getElementById('first').play());
    await waitPlayedPast('first', 48000);
    assert.equal((await hookOf('first')).sound, true);

    await page.evaluate(() => document.getElementById('first').pause());
    assert.equal(await page.evaluate(() => document.getElementById('first').paused), true);
    await assertHeld('first', 'paused');
    let mark = await played('first');
    await page.evaluate(() => document.getElementById('first').play());
    await waitPlayedPast('first', mark);

    // Out of view, and back.
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.waitForFunction(() => document.getElementById('first').hook.paused, {timeout: 5000, polling: 50});
    await assertHeld('first', 'out of view');
    mark = await played('first');
    await page.evaluate(() => window.scrollTo(0, 0));
    await waitPlayedPast('first', mark);

    // A hidden tab, and shown again.
    const setHidden = (hidden) => page.evaluate((h) => {
        Object.defineProperty(document, 'visibilityState', {value: h ? 'hidden' : 'visible', configurable: true});
        document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    await assertHeld('first', 'hidden tab');
    mark = await played('first');
    await setHidden(false);
    await waitPlayedPast('first', mark);

    // The other show started (in view): the first pauses, the second sounds; stopped, the
    // first goes on.
    await page.evaluate(() => {
        document.getElementById('second').scrollIntoView();
        document.getElementById('second').play();
    });
    await waitPlayedPast('second', 48000);
    assert.equal((await hookOf('first')).paused, true);
    assert.equal((await hookOf('second')).sound, true);
    await page.evaluate(() => document.getElementById('second').stop());
    await page.waitForFunction(() => document.getElementById('second').state === 'waiting', {timeout: 10000});
    mark = await played('first');
    await page.evaluate(() => {
        window.scrollTo(0, 0);
        document.getElementById('first').play();
    });
    await waitPlayedPast('first', mark);

    await page.waitForFunction(() => document.getElementById('first').state === 'ended',
                               {timeout: 200000, polling: 500});
    const run = await hookOf('first');
    assert.equal(run.exitCode, 0);
    // The show's own clock: its time less the holds, against what its waits add up to.
    const late = run.wallUs / run.nominalUs;
    assert.ok(late <= 1.001, `wall/nominal ${late} after the pauses`);
    assert.equal(differing(await pictureOf(page, 'first'), lastFrame.rgba), 0, 'the last picture');
    assert.deepEqual(await page.evaluate(() => window.events), [
        'first play', 'first pause', 'first play', 'first pause', 'second play', 'first play', 'first ended']);
    assert.deepEqual(await page.evaluate(() => window.violations), []);
    assert.deepEqual(problems, []);
    await page.close();
});
