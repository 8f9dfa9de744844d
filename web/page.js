// The page that is the show: one element filling the window (web/velvet1-show.js), its
// keys taken from the whole page, and the test hooks from the page's address:
//   ?autostart  start without a gesture (silent where the browser refuses sound)
//   ?speed=0    the show on the virtual clock, as fast as the page can run it
//   ?trace      keep the trace; ?song  keep the song's samples' count and SHA-256
//   ?webgl      draw with WebGL even on a software renderer; ?canvas2d: with canvas 2D
// window.velvet1 is the element's hook (state, exitCode, trace, song, ...).
'use strict';

(() => {
    const show = document.getElementById('show');
    const params = new URLSearchParams(location.search);
    const attributes = {autostart: 'autoplay', speed: 'virtual-clock', trace: 'keep-trace', song: 'keep-song'};
    for (const [name, attribute] of Object.entries(attributes)) {
        if (params.has(name) && (name !== 'speed' || params.get(name) === '0')) show.setAttribute(attribute, '');
    }
    if (params.has('webgl')) show.setAttribute('painter', 'webgl');
    if (params.has('canvas2d')) show.setAttribute('painter', '2d');

    window.velvet1 = {state: 'waiting', exitCode: null, runs: 0};
    const fail = (text) => {
        window.velvet1 = {state: 'failed', error: text, exitCode: null, runs: 0};
        document.getElementById('fallback').textContent = text;
    };
    // Browsers do not let a page opened from a file load its modules or audio worklet.
    if (location.protocol === 'file:') {
        fail('This page must be served over HTTP, e.g. by scripts/web.sh serve');
        return;
    }
    import('./velvet1-show.js').then(() => {
        window.velvet1 = show.hook;
        // The keys of the whole page are the show's.
        window.addEventListener('keydown', (event) => {
            if (event.target !== show) show.key(event);
        });
        show.focus();
    }, () => fail('The show could not be loaded: velvet1-show.js is missing or was blocked'));
})();
