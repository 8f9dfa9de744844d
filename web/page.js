// The page around the show: the start and end screens, the canvas at 4:3, full screen,
// the keys, the song's audio worklet, a hidden tab's pause, and the test hooks:
//   ?autostart  start without a gesture (silent where the browser refuses sound)
//   ?speed=0    the show on the virtual clock, as fast as the page can run it
//   ?trace      keep the trace in window.velvet1.trace
//   ?song       keep the song's samples' count and SHA-256 in window.velvet1.song
'use strict';

(() => {
    const SCREEN_WIDTH = 720;
    const SCREEN_HEIGHT = 400;
    // The rate of the recordings; the browser resamples for a device that runs otherwise.
    const SONG_RATE_HZ = 48000;
    const AUDIO_START_TIMEOUT_MS = 500;

    const params = new URLSearchParams(location.search);
    const options = {
        autostart: params.has('autostart'),
        virtualClock: params.get('speed') === '0',
        trace: params.has('trace'),
        song: params.has('song'),
    };

    const hook = {state: 'waiting', exitCode: null, runs: 0};
    window.velvet1 = hook;

    const view = document.getElementById('view');
    const viewContext = view.getContext('2d');
    const screen = document.getElementById('screen');
    const screenContext = screen.getContext('2d');
    let screenPixels = null;  // ImageData over the module's memory
    const prompt = document.getElementById('prompt');
    const again = document.getElementById('again');
    const fullscreenButton = document.getElementById('fullscreen');

    let startRequested = null;  // resolves the module's wait for a start
    let startBits = null;       // how the module wants the start request packed
    let audio = null;           // {context, node} once sound has started
    let songChunks = null;
    let viewPending = false;
    let moduleReady = false;

    function showPrompt(text) {
        prompt.textContent = text;
        prompt.hidden = !text;
    }

    const credits = document.getElementById('credits');

    // The page cannot run where it stands: says why, and the test hook's state says so too.
    function fail(state, text) {
        hook.state = state;
        hook.error = text;
        showPrompt(text);
    }

    // ---- the picture ----

    // Sharp scaling as the window does it (FitSharp4x3 in the module): an integer
    // nearest-neighbour step up, drawn here, then one smooth step to the largest 4:3 that
    // fits, which the browser's compositor makes as it shows the canvas at its CSS size.
    // Where that is changes only with the page's size, so it is asked for then.
    function layout() {
        if (!moduleReady) return;
        const ratio = window.devicePixelRatio || 1;
        const width = Math.max(1, Math.round(window.innerWidth * ratio));
        const height = Math.max(1, Math.round(window.innerHeight * ratio));
        const at = Module._velvet1_fit_sharp(width, height) >> 2;
        const [x, y, w, h, px, py] = Module.HEAP32.subarray(at, at + 6);
        Object.assign(view.style, {left: `${x / ratio}px`, top: `${y / ratio}px`,
                                   width: `${w / ratio}px`, height: `${h / ratio}px`});
        if (view.width !== SCREEN_WIDTH * px || view.height !== SCREEN_HEIGHT * py) {
            view.width = SCREEN_WIDTH * px;
            view.height = SCREEN_HEIGHT * py;
            if (hook.runs > 0) scheduleView();
        }
    }

    function drawView() {
        viewPending = false;
        viewContext.imageSmoothingEnabled = false;
        viewContext.drawImage(screen, 0, 0, view.width, view.height);
    }

    function scheduleView() {
        if (viewPending) return;
        viewPending = true;
        requestAnimationFrame(drawView);
    }

    window.addEventListener('resize', layout);

    // ---- sound ----

    async function startAudio() {
        if (audio) return audio.context.state === 'running' ? audio : null;
        const AudioContextClass = window.AudioContext || window.webkitAudioContext;
        if (!AudioContextClass || !window.AudioWorkletNode) return null;
        let context;
        try {
            context = new AudioContextClass({sampleRate: SONG_RATE_HZ, latencyHint: 'interactive'});
            await context.audioWorklet.addModule('song-worklet.js');
            const node = new AudioWorkletNode(context, 'velvet1-song', {
                numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
            });
            node.connect(context.destination);
            node.port.onmessage = (event) => { hook.audio = event.data; };
            // A browser that refuses sound without a gesture never resumes: go silent.
            await Promise.race([
                context.resume(),
                new Promise((resolve) => setTimeout(resolve, AUDIO_START_TIMEOUT_MS)),
            ]);
            if (context.state !== 'running') {
                context.close();
                return null;
            }
            audio = {context, node};
            return audio;
        } catch (error) {
            console.warn('velvet1: no sound:', error);
            if (context) context.close();
            return null;
        }
    }

    // ---- starting and ending ----

    function requestStart() {
        if (!startRequested || hook.state === 'running') return;
        const resolve = startRequested;
        startRequested = null;
        begin().then(resolve);
    }

    async function begin() {
        showPrompt('');
        credits.hidden = true;
        view.classList.remove('title');
        again.hidden = true;
        const sound = options.virtualClock ? null : await startAudio();
        if (sound) sound.node.port.postMessage({reset: true});
        songChunks = options.song ? [] : null;
        delete hook.trace;
        delete hook.song;
        hook.musicCalls = {};
        hook.exitCode = null;
        hook.runs += 1;
        hook.sound = !!sound;
        hook.state = 'running';
        hook.startedMs = performance.now();
        // A show started in a background tab waits, like one whose tab was hidden.
        const hidden = !options.virtualClock && document.visibilityState === 'hidden';
        hook.paused = hidden;
        if (hidden && sound) sound.context.suspend();
        const rate = sound ? Math.round(sound.context.sampleRate) : 0;
        // Packed with the bits the module names (page_bridge.cpp).
        return (options.virtualClock ? startBits.virtualClock : 0) |
               (options.trace ? startBits.keepTrace : 0) | (options.song ? startBits.keepSong : 0) |
               (hidden ? startBits.startPaused : 0) | (rate << startBits.rateShift);
    }

    async function songDigest(chunks) {
        let frames = 0;
        for (const chunk of chunks) frames += chunk.length;
        const all = new Int16Array(frames);
        let at = 0;
        for (const chunk of chunks) {
            all.set(chunk, at);
            at += chunk.length;
        }
        // Little-endian 16-bit samples, as in the WAV's data chunk.
        const bytes = new Uint8Array(all.buffer);
        let sha256 = null;
        if (window.crypto && crypto.subtle) {
            const digest = await crypto.subtle.digest('SHA-256', bytes);
            sha256 = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
        }
        return {frames, sha256};
    }

    async function end(result, trace) {
        hook.endedMs = performance.now();
        hook.clockUs = result.clockUs;
        hook.pictures = result.pictures;
        hook.wallUs = result.wallUs;
        if (!options.virtualClock) {
            hook.nominalUs = result.nominalUs;
            hook.turns = result.turns;
        }
        if (audio) audio.node.port.postMessage({drain: true});
        if (trace !== null) hook.trace = trace;
        if (songChunks) hook.song = await songDigest(songChunks);
        songChunks = null;
        hook.exitCode = result.exitCode;
        hook.state = 'ended';
        again.hidden = false;
    }

    // ---- what the module calls (web/src/page_bridge.cpp) ----

    const decoder = new TextDecoder('latin1');

    const page = {
        awaitStart(bits) {
            startBits = bits;
            return new Promise((resolve) => {
                startRequested = resolve;
                if (options.autostart && hook.runs === 0) {
                    requestStart();
                } else if (hook.runs === 0) {
                    showPrompt('Click to start — about 75 s, with sound');
                }
            });
        },
        presentTitle(pointer) {
            view.classList.add('title');
            page.present(pointer);
        },
        present(pointer) {
            // The module's picture in place, no copy: made again when the memory grew
            // (which replaces the buffer) or the picture is another.
            if (!screenPixels || screenPixels.data.buffer !== Module.HEAPU8.buffer ||
                screenPixels.data.byteOffset !== pointer) {
                const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, pointer,
                                                    SCREEN_WIDTH * SCREEN_HEIGHT * 4);
                screenPixels = new ImageData(bytes, SCREEN_WIDTH, SCREEN_HEIGHT);
            }
            screenContext.putImageData(screenPixels, 0, 0);
            scheduleView();
        },
        songSamples(pointer, frames) {
            const samples = Module.HEAP16.slice(pointer >> 1, (pointer >> 1) + frames);
            if (songChunks) songChunks.push(samples);
            if (audio && !options.virtualClock) {
                audio.node.port.postMessage({samples}, [samples.buffer]);
            }
        },
        musicCall(pointer, length, clockUs) {
            const event = decoder.decode(Module.HEAPU8.subarray(pointer, pointer + length));
            hook.musicCalls[event] = {clockUs, pageMs: performance.now()};
        },
        dosOutput(pointer, length) {
            console.log(decoder.decode(Module.HEAPU8.subarray(pointer, pointer + length)));
        },
        ended(result, pointer, length) {
            const trace = options.trace
                ? decoder.decode(Module.HEAPU8.subarray(pointer, pointer + length)) : null;
            end(result, trace);
        },
    };

    // ---- input ----

    function toggleFullscreen() {
        if (document.fullscreenElement) {
            document.exitFullscreen();
        } else if (document.documentElement.requestFullscreen) {
            document.documentElement.requestFullscreen().catch(() => {});
        }
    }

    const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'AltGraph']);

    window.addEventListener('keydown', (event) => {
        // Ctrl-C and Ctrl-Break belong to the PC, whose show ignores them.
        if (event.ctrlKey && (event.key === 'c' || event.key === 'C')) {
            event.preventDefault();
            if (hook.state === 'running') Module._velvet1_break_key(0);
            return;
        }
        if (event.ctrlKey && (event.code === 'Pause' || event.key === 'Cancel')) {
            event.preventDefault();
            if (hook.state === 'running') Module._velvet1_break_key(1);
            return;
        }
        if ((event.key === 'f' || event.key === 'F') && !event.ctrlKey && !event.metaKey ||
            event.key === 'Enter' && event.altKey) {
            event.preventDefault();
            toggleFullscreen();
            return;
        }
        if (MODIFIER_KEYS.has(event.key) || event.ctrlKey || event.metaKey || event.altKey) return;
        if (hook.state === 'waiting' || (hook.state === 'ended' && (event.key === 'Enter' ||
                                                                   event.key === ' '))) {
            event.preventDefault();
            requestStart();
        }
    });

    view.addEventListener('click', () => { if (hook.state === 'waiting') requestStart(); });
    prompt.addEventListener('click', () => requestStart());
    again.addEventListener('click', () => requestStart());
    fullscreenButton.addEventListener('click', (event) => {
        event.stopPropagation();
        toggleFullscreen();
        fullscreenButton.blur();
    });

    // A hidden tab holds the show where it is, sound and all, and goes on when shown.
    document.addEventListener('visibilitychange', () => {
        if (hook.state !== 'running' || options.virtualClock) return;
        const hidden = document.visibilityState === 'hidden';
        Module._velvet1_set_paused(hidden ? 1 : 0);
        if (audio) hidden ? audio.context.suspend() : audio.context.resume();
        hook.paused = hidden;
    });

    window.Module = {
        velvet1Page: page,
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
        onRuntimeInitialized() {
            moduleReady = true;
            layout();
        },
        onAbort(what) {
            fail(hook.state === 'running' ? 'ended' : 'failed', 'The show stopped: ' + what);
        },
    };

    // Browsers do not let a page opened from a file load its WebAssembly or audio worklet.
    if (location.protocol === 'file:') {
        fail('failed', 'This page must be served over HTTP, e.g. by scripts/web.sh serve');
        return;
    }
    showPrompt('Loading…');
    const moduleScript = document.createElement('script');
    moduleScript.src = 'velvet1.js';
    moduleScript.onerror = () => fail('failed', 'The show could not be loaded: velvet1.js is ' +
                                                'missing or was blocked');
    document.body.appendChild(moduleScript);
})();
