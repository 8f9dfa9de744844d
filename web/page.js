// The page around the show: the start and end screens, the canvas at 4:3, full screen,
// the keys, the song's audio worklet, a hidden tab's pause, and the test hooks:
//   ?autostart  start without a gesture (silent where the browser refuses sound)
//   ?speed=0    the show on the virtual clock, as fast as the page can run it
//   ?trace      keep the trace in window.velvet1.trace
//   ?song       keep the song's samples' count and SHA-256 in window.velvet1.song
//   ?webgl      draw with WebGL even on a software renderer; ?canvas2d: with canvas 2D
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

    let view = document.getElementById('view');  // replaced if WebGL fails after all
    const screen = document.getElementById('screen');
    const prompt = document.getElementById('prompt');
    const again = document.getElementById('again');
    const fullscreenButton = document.getElementById('fullscreen');

    let startRequested = null;  // resolves the module's wait for a start
    let startBits = null;       // how the module wants the start request packed
    let audio = null;           // {context, node} once sound has started
    let songChunks = null;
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
            if (hook.runs > 0) painter.draw();
        }
    }

    // WebGL where the browser has it: a picture is one texture upload, and the integer
    // nearest step is the GPU's; else canvas 2D through the hidden #screen canvas.
    function glPainter(gl) {
        const shader = (type, source) => {
            const made = gl.createShader(type);
            gl.shaderSource(made, source);
            gl.compileShader(made);
            return made;
        };
        const program = gl.createProgram();
        gl.attachShader(program, shader(gl.VERTEX_SHADER,
            'attribute vec2 corner; varying highp vec2 at;' +
            'void main() { at = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;' +
            ' gl_Position = vec4(corner, 0.0, 1.0); }'));
        gl.attachShader(program, shader(gl.FRAGMENT_SHADER,
            'precision highp float; uniform sampler2D picture; varying highp vec2 at;' +
            'void main() { gl_FragColor = texture2D(picture, at); }'));
        gl.linkProgram(program);
        if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
        gl.useProgram(program);
        gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
        gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
        const corner = gl.getAttribLocation(program, 'corner');
        gl.enableVertexAttribArray(corner);
        gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
        gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
        for (const [name, value] of [[gl.TEXTURE_MIN_FILTER, gl.NEAREST], [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
                                     [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]])
            gl.texParameteri(gl.TEXTURE_2D, name, value);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, SCREEN_WIDTH, SCREEN_HEIGHT, 0, gl.RGBA,
                      gl.UNSIGNED_BYTE, null);
        const draw = () => {
            gl.viewport(0, 0, view.width, view.height);
            gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        };
        return {
            kind: 'webgl',
            take(pointer) {
                gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, gl.RGBA,
                                 gl.UNSIGNED_BYTE,
                                 Module.HEAPU8.subarray(pointer, pointer + SCREEN_WIDTH * SCREEN_HEIGHT * 4));
            },
            draw,
            // What the canvas shows, one pixel per screen pixel: drawn again and read back
            // in the same task, as the drawing buffer is not kept once composited.
            read() {
                draw();
                const width = view.width, height = view.height;
                const all = new Uint8Array(width * height * 4);
                gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, all);
                const px = width / SCREEN_WIDTH, py = height / SCREEN_HEIGHT;
                const out = new Uint8Array(SCREEN_WIDTH * SCREEN_HEIGHT * 4);
                for (let y = 0; y < SCREEN_HEIGHT; ++y) {
                    const row = (height - 1 - y * py) * width;  // GL rows run bottom up
                    for (let x = 0; x < SCREEN_WIDTH; ++x)
                        out.set(all.subarray((row + x * px) * 4, (row + x * px) * 4 + 4), (y * SCREEN_WIDTH + x) * 4);
                }
                return out;
            },
        };
    }

    function canvasPainter() {
        // Desynchronized: the canvas goes to the display compositor on its own, not
        // through the page's compositor frames, which halves what each picture costs.
        const viewContext = view.getContext('2d', {alpha: false, desynchronized: true});
        const screenContext = screen.getContext('2d');
        let screenPixels = null;  // ImageData over the module's memory
        return {
            kind: '2d',
            take(pointer) {
                // The module's picture in place, no copy: made again when the memory grew
                // (which replaces the buffer) or the picture is another.
                if (!screenPixels || screenPixels.data.buffer !== Module.HEAPU8.buffer ||
                    screenPixels.data.byteOffset !== pointer) {
                    const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, pointer,
                                                        SCREEN_WIDTH * SCREEN_HEIGHT * 4);
                    screenPixels = new ImageData(bytes, SCREEN_WIDTH, SCREEN_HEIGHT);
                }
                screenContext.putImageData(screenPixels, 0, 0);
            },
            draw() {
                viewContext.imageSmoothingEnabled = false;
                viewContext.drawImage(screen, 0, 0, view.width, view.height);
            },
            read() {
                return screenContext.getImageData(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT).data;
            },
        };
    }

    // WebGL on a software renderer (headless, no GPU) costs several times what canvas 2D
    // does, so it is taken only from a GPU; a throwaway canvas asks, as a canvas keeps the
    // first kind of context it is given.
    function choosePainter() {
        const forced = params.has('webgl') ? 'webgl' : params.has('canvas2d') ? '2d' : null;
        if (forced !== '2d') {
            const probe = document.createElement('canvas').getContext('webgl');
            let software = !probe;
            if (probe) {
                const info = probe.getExtension('WEBGL_debug_renderer_info');
                software = /swiftshader|llvmpipe|softpipe|software/i.test(
                    String(probe.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : probe.RENDERER)));
                const lose = probe.getExtension('WEBGL_lose_context');
                if (lose) lose.loseContext();
            }
            if (probe && (forced === 'webgl' || !software)) {
                const gl = view.getContext('webgl', {
                    alpha: false, antialias: false, depth: false, stencil: false,
                    premultipliedAlpha: false,
                });
                const painter = gl && glPainter(gl);
                if (painter) return painter;
                // A canvas given a WebGL context takes no 2D one: a fresh one replaces it.
                const fresh = view.cloneNode(false);
                view.replaceWith(fresh);
                view = fresh;
            }
        }
        return canvasPainter();
    }

    const painter = choosePainter();
    hook.painter = painter.kind;
    hook.readPicture = () => painter.read();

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
            // Drawn at once: the module hands over a picture only when it changed, at the
            // VGA frame it belongs to, so there is nothing to wait for a display frame for.
            painter.take(pointer);
            painter.draw();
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
