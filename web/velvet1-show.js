// <velvet1-show>: the show as an element any page places with two lines,
//   <script type="module" src="velvet1-show.js"></script>
//   <velvet1-show></velvet1-show>
// Attributes: autoplay, muted, loop, poster ("npt:SECONDS" or "npt:M:SS", a moment of the
// show to show before the start; the title's first picture by default). Methods play(),
// pause(), stop(); events play, pause, ended, soundchange; `state` ('waiting', 'running',
// 'ended', 'failed'), `paused` and `sound` (whether the song is heard). Where the browser
// refuses sound to an autoplayed show, it plays silent until a click on it gives sound. Every element of a page runs its own instance of one compiled
// module; they share one audio context, and only the one playing sounds. A show out of
// view or in a hidden tab is held, song included, and goes on where it stopped.
// For tests: attributes virtual-clock (as fast as the page can run), keep-trace,
// keep-song, painter ("webgl" or "2d"); the element's `hook` holds what they keep.

const SCREEN_WIDTH = 720;
const SCREEN_HEIGHT = 400;
// The rate of the recordings; the browser resamples for a device that runs otherwise.
const SONG_RATE_HZ = 48000;
const AUDIO_START_TIMEOUT_MS = 500;
const here = (name) => new URL(name, import.meta.url).href;

// ---- what all elements of a page share ----

let compiled = null;  // the promise of the compiled module and the instance factory
function compiledModule() {
    if (!compiled) {
        compiled = (async () => {
            const {default: create} = await import('./velvet1.js');
            const response = fetch(here('velvet1.wasm'));
            let module;
            try {
                module = await WebAssembly.compileStreaming(response);
            } catch {
                // A server that does not say application/wasm: compiled from its bytes.
                module = await WebAssembly.compile(await (await fetch(here('velvet1.wasm'))).arrayBuffer());
            }
            return {create, module};
        })();
        compiled.catch(() => { compiled = null; });
    }
    return compiled;
}

let sharedAudio = null;  // {context, ready}: the one audio context, its worklet added
function audioContext() {
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass || !window.AudioWorkletNode) return null;
    if (!sharedAudio) {
        const context = new AudioContextClass({sampleRate: SONG_RATE_HZ, latencyHint: 'interactive'});
        sharedAudio = {context, ready: context.audioWorklet.addModule(here('song-worklet.js'))};
    }
    return sharedAudio;
}

const shows = new Set();  // the elements of the page
// The context runs only while some show sounds: a page of held shows costs nothing.
function settleAudio() {
    if (!sharedAudio) return;
    const sounding = [...shows].some((show) => show.sounding);
    if (sounding && sharedAudio.context.state === 'suspended') sharedAudio.context.resume();
    if (!sounding && sharedAudio.context.state === 'running') sharedAudio.context.suspend();
}

const sheet = new CSSStyleSheet();
sheet.replaceSync(`
  :host { display: block; position: relative; overflow: hidden; background: #000;
          aspect-ratio: 4 / 3; contain: content; outline: none; }
  :host([hidden]) { display: none; }
  canvas { position: absolute; left: 0; top: 0; width: 0; height: 0; display: block;
           image-rendering: pixelated; }
  canvas.title { filter: brightness(30%); }
  [hidden] { display: none !important; }
  .prompt { position: absolute; left: 50%; top: 50%; transform: translate(-50%, -50%);
            color: #aaa; font: 20px/1.4 "Px437 IBM VGA8", "Courier New", monospace;
            cursor: pointer; user-select: none; text-align: center; padding: 1em;
            background: rgba(0, 0, 0, 0.75); }
  .credits { position: absolute; left: 0; right: 0; bottom: 8px; margin: 0; text-align: center;
             color: #888; font: 12px/1.4 sans-serif; padding: 0 56px; }
  .credits a { color: #aac; }
  .again { position: absolute; left: 50%; bottom: 12%; transform: translateX(-50%);
           color: #fff; background: #0000aa; border: 2px solid #aaa; padding: 0.5em 1.4em;
           font: 18px "Courier New", monospace; cursor: pointer; }
  .fullscreen { position: absolute; right: 10px; bottom: 10px; width: 36px; height: 36px;
                color: #aaa; background: transparent; border: 1px solid #555; border-radius: 4px;
                padding: 0; display: flex; align-items: center; justify-content: center;
                cursor: pointer; opacity: 0.5; }
  .fullscreen:hover, .fullscreen:focus { opacity: 1; }
  .unsilence { position: absolute; right: 56px; bottom: 10px; height: 36px; padding: 0 0.8em;
               color: #fff; background: rgba(0, 0, 0, 0.75); border: 1px solid #aaa;
               border-radius: 4px; font: 14px sans-serif; cursor: pointer; }
`);

const template = document.createElement('template');
template.innerHTML = `<canvas class="view" width="${SCREEN_WIDTH}" height="${SCREEN_HEIGHT}"
 aria-label="The Velvet Circuits show"></canvas><div class="prompt" role="button" tabindex="-1">Loading…</div><p
 class="credits">velvet1, MIT licence · the IBM VGA font by VileR, CC BY-SA 4.0 · the FM sound by
AdPlug and libbinio, LGPL 2.1, compiled in · <a href="${here('LICENSES.txt')}" target="_blank"
 rel="noopener">licences and sources</a></p><button class="again" hidden>Play again</button><button
 class="fullscreen" title="Full screen (F)" aria-label="Full screen"><svg viewBox="0 0 16 16" width="18"
 height="18" fill="none" stroke="currentColor" stroke-width="1.6" aria-hidden="true"><path
 d="M1 5V1h4M11 1h4v4M15 11v4h-4M5 15H1v-4"/></svg></button><button class="unsilence" hidden>Click for
 sound</button>`;

// "npt:75", "npt:1:15.5": microseconds into the show; -1 (the title) for anything else.
function posterAtUs(value) {
    const match = /^npt:(?:(\d+):)?(\d+(?:\.\d+)?)$/.exec((value || '').trim());
    if (!match) return -1;
    return Math.round(((Number(match[1]) || 0) * 60 + Number(match[2])) * 1e6);
}

// ---- the painters: each picture put once into the 720x400 canvas, scaled by CSS ----

// WebGL where asked for or taken from a GPU: a picture is one texture upload.
function glPainter(canvas, gl, heap) {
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
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, SCREEN_WIDTH, SCREEN_HEIGHT, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    gl.viewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    return {
        kind: 'webgl',
        draw(pointer) {
            gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, gl.RGBA, gl.UNSIGNED_BYTE,
                             heap().subarray(pointer, pointer + SCREEN_WIDTH * SCREEN_HEIGHT * 4));
            gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        },
        // Drawn again and read back in the same task, as the drawing buffer is not kept
        // once composited; GL rows run bottom up.
        read() {
            gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
            const all = new Uint8Array(SCREEN_WIDTH * SCREEN_HEIGHT * 4);
            gl.readPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, gl.RGBA, gl.UNSIGNED_BYTE, all);
            const out = new Uint8Array(all.length);
            const row = SCREEN_WIDTH * 4;
            for (let y = 0; y < SCREEN_HEIGHT; ++y)
                out.set(all.subarray((SCREEN_HEIGHT - 1 - y) * row, (SCREEN_HEIGHT - y) * row), y * row);
            return out;
        },
    };
}

function canvasPainter(canvas, heap) {
    // Desynchronized: the canvas goes to the display compositor on its own, not through
    // the page's compositor frames, which saves a third of what each picture costs.
    const context = canvas.getContext('2d', {alpha: false, desynchronized: true});
    let pixels = null;  // ImageData over the module's memory
    return {
        kind: '2d',
        draw(pointer) {
            // The module's picture in place, no copy: made again when the memory grew
            // (which replaces the buffer) or the picture is another.
            const bytes = heap();
            if (!pixels || pixels.data.buffer !== bytes.buffer || pixels.data.byteOffset !== pointer) {
                pixels = new ImageData(new Uint8ClampedArray(bytes.buffer, pointer, SCREEN_WIDTH * SCREEN_HEIGHT * 4),
                                       SCREEN_WIDTH, SCREEN_HEIGHT);
            }
            context.putImageData(pixels, 0, 0);
        },
        read() {
            return context.getImageData(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT).data;
        },
    };
}

// WebGL on a software renderer (headless, no GPU) costs several times what canvas 2D
// does, so it is taken only from a GPU; a throwaway canvas asks, as a canvas keeps the
// first kind of context it is given.
function choosePainter(canvas, forced, heap) {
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
            const gl = canvas.getContext('webgl', {alpha: false, antialias: false, depth: false,
                                                   stencil: false, premultipliedAlpha: false});
            const painter = gl && glPainter(canvas, gl, heap);
            if (painter) return {canvas, painter};
            // A canvas given a WebGL context takes no 2D one: a fresh one replaces it.
            const fresh = canvas.cloneNode(false);
            canvas.replaceWith(fresh);
            canvas = fresh;
        }
    }
    return {canvas, painter: canvasPainter(canvas, heap)};
}

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'CapsLock', 'AltGraph']);
const decoder = new TextDecoder('latin1');

class Velvet1Show extends HTMLElement {
    constructor() {
        super();
        this.hook = {state: 'waiting', exitCode: null, runs: 0, ready: false, paused: false};
        const root = this.attachShadow({mode: 'open'});
        root.adoptedStyleSheets = [sheet];
        root.appendChild(template.content.cloneNode(true));
        this.ui = {
            prompt: root.querySelector('.prompt'), credits: root.querySelector('.credits'),
            again: root.querySelector('.again'), fullscreen: root.querySelector('.fullscreen'),
            unsilence: root.querySelector('.unsilence'),
        };
        this.instance = null;
        this.startRequested = null;  // resolves the module's wait for a start
        this.resumeWaiters = [];     // resolve the module's waits while held
        this.node = null;            // this show's worklet node in the shared context
        this.userPaused = false;
        this.inView = true;
        this.held = false;
        this.songChunks = null;
        this.run = null;  // what the running show was started with
        this.ui.prompt.addEventListener('click', () => this.play());
        this.ui.again.addEventListener('click', () => this.play());
        this.ui.fullscreen.addEventListener('click', (event) => {
            event.stopPropagation();
            this.toggleFullscreen();
            this.ui.fullscreen.blur();
        });
        this.addEventListener('click', (event) => {
            if (this.hook.state === 'waiting' && event.composedPath()[0] === this.canvas) this.play();
            else if (this.refused) this.unsilence();
        });
        this.addEventListener('keydown', (event) => this.key(event));
        this.onVisibility = () => this.settleHold();
        this.resizer = new ResizeObserver(() => this.layout());
        this.viewer = new IntersectionObserver((entries) => {
            this.inView = entries[entries.length - 1].isIntersecting;
            this.settleHold();
        });
    }

    // ---- the public face ----

    get state() { return this.hook.state; }
    get paused() { return this.userPaused; }
    get sound() { return this.hook.state === 'running' && !!this.sound_ && !this.muted; }
    get autoplay() { return this.hasAttribute('autoplay'); }
    get muted() { return this.hasAttribute('muted'); }
    set muted(on) { this.toggleAttribute('muted', !!on); }
    get loop() { return this.hasAttribute('loop'); }
    set loop(on) { this.toggleAttribute('loop', !!on); }

    // Starts the show (again, after its end), or lets a paused one go on.
    async play() {
        if (this.hook.state === 'running') {
            if (this.refused) this.unsilence();
            if (this.userPaused) {
                this.pauseOthers();
                this.userPaused = false;
                this.settleHold();
                this.dispatchEvent(new Event('play'));
            }
            return;
        }
        if (!this.startRequested) {
            // Asked before the show is ready (still loading, or drawing its poster).
            this.playRequested = this.hook.state !== 'failed';
            return;
        }
        this.playRequested = false;
        const resolve = this.startRequested;
        this.startRequested = null;
        resolve(await this.begin());
    }

    pause() {
        if (this.hook.state !== 'running' || this.userPaused || this.stopping) return;
        this.userPaused = true;
        this.settleHold();
        this.dispatchEvent(new Event('pause'));
    }

    // Ends the show where it is and shows the poster again.
    stop() {
        clearTimeout(this.loopTimer);
        if (this.hook.state === 'running') {
            // Until the module has stopped, the show is no longer one to pause.
            this.stopping = true;
            this.instance._velvet1_stop();
            this.wakeHeld();
        } else if (this.hook.state === 'ended' && this.startRequested) {
            const resolve = this.startRequested;
            this.startRequested = null;
            this.hook.state = 'waiting';
            resolve(this.startBits.backToPoster);
        }
    }

    static get observedAttributes() { return ['muted']; }
    attributeChangedCallback() {
        if (this.node) this.node.port.postMessage({muted: this.muted});
    }

    connectedCallback() {
        shows.add(this);
        if (!this.hasAttribute('tabindex')) this.tabIndex = 0;
        document.addEventListener('visibilitychange', this.onVisibility);
        this.resizer.observe(this);
        this.viewer.observe(this);
        if (!this.instance && !this.loading) this.load();
    }

    disconnectedCallback() {
        shows.delete(this);
        document.removeEventListener('visibilitychange', this.onVisibility);
        this.resizer.disconnect();
        this.viewer.disconnect();
        this.inView = false;
        this.settleHold();
    }

    // ---- loading ----

    async load() {
        this.loading = true;
        const chosen = choosePainter(this.shadowRoot.querySelector('canvas'), this.getAttribute('painter'),
                                     () => this.instance.HEAPU8);
        this.canvas = chosen.canvas;
        this.painter = chosen.painter;
        this.hook.painter = this.painter.kind;
        this.hook.readPicture = () => this.painter.read();
        let shared;
        try {
            shared = await compiledModule();
        } catch (error) {
            this.fail('failed', 'The show could not be loaded: velvet1.js or velvet1.wasm is missing or was blocked');
            return;
        }
        // The instance is this object itself, which the module fills in and whose main
        // runs (and calls the bridge) before the factory's promise resolves.
        this.instance = {
            velvet1Page: this.bridge(),
            instantiateWasm: (imports, done) => {
                WebAssembly.instantiate(shared.module, imports).then((instance) => done(instance, shared.module));
                return {};
            },
            print: (text) => console.log(text),
            printErr: (text) => console.warn(text),
            onAbort: (what) => this.fail(this.hook.state === 'running' ? 'ended' : 'failed',
                                         'The show stopped: ' + what),
            onRuntimeInitialized: () => {
                this.hook.ready = true;
                this.layout();
            },
        };
        try {
            await shared.create(this.instance);
        } catch (error) {
            this.fail('failed', `The show could not start: ${error}`);
            return;
        }
    }

    fail(state, text) {
        this.hook.state = state;
        this.hook.error = text;
        this.showPrompt(text);
    }

    showPrompt(text) {
        this.ui.prompt.textContent = text;
        this.ui.prompt.hidden = !text;
    }

    // ---- the picture's place: the largest 4:3 in the element's box, on device pixels ----

    layout() {
        if (!this.instance || !this.isConnected) return;
        const ratio = window.devicePixelRatio || 1;
        const box = this.getBoundingClientRect();
        const width = Math.max(1, Math.round(this.clientWidth * ratio));
        const height = Math.max(1, Math.round(this.clientHeight * ratio));
        if (!box.width || !box.height) return;
        const at = this.instance._velvet1_fit_sharp(width, height) >> 2;
        const [x, y, w, h] = this.instance.HEAP32.subarray(at, at + 4);
        Object.assign(this.canvas.style, {left: `${x / ratio}px`, top: `${y / ratio}px`,
                                          width: `${w / ratio}px`, height: `${h / ratio}px`});
    }

    // ---- holding: paused by the visitor, out of view, in a hidden tab ----

    get sounding() { return !!this.node && this.hook.state === 'running' && !this.held; }

    settleHold() {
        const held = this.hook.state === 'running' && !this.virtualClock &&
                     (this.userPaused || !this.inView || document.visibilityState === 'hidden');
        if (held !== this.held) {
            this.held = held;
            this.hook.paused = held;
            this.instance._velvet1_set_paused(held ? 1 : 0);
            if (this.node) this.node.port.postMessage({hold: held});
            if (!held) this.wakeHeld();
        }
        settleAudio();
    }

    wakeHeld() {
        const waiters = this.resumeWaiters;
        this.resumeWaiters = [];
        for (const resolve of waiters) resolve();
    }

    // Only one show sounds: the others playing are paused, as if by their visitor.
    pauseOthers() {
        for (const show of shows) if (show !== this) show.pause();
    }

    // ---- sound ----

    async startAudio() {
        const shared = audioContext();
        if (!shared) return null;
        try {
            await shared.ready;
            if (!this.node) {
                this.node = new AudioWorkletNode(shared.context, 'velvet1-song', {
                    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
                });
                this.node.connect(shared.context.destination);
                this.node.port.onmessage = (event) => { this.hook.audio = event.data; };
            }
            // A browser that refuses sound without a gesture never resumes: go silent.
            await Promise.race([shared.context.resume(),
                                new Promise((resolve) => setTimeout(resolve, AUDIO_START_TIMEOUT_MS))]);
            return shared.context;
        } catch (error) {
            console.warn('velvet1: no sound:', error);
            return null;
        }
    }

    // ---- starting and ending ----

    async begin() {
        this.pauseOthers();
        this.showPrompt('');
        this.ui.credits.hidden = true;
        this.canvas.classList.remove('title');
        this.ui.again.hidden = true;
        const hook = this.hook;
        this.virtualClock = this.hasAttribute('virtual-clock');
        const keepTrace = this.hasAttribute('keep-trace');
        const keepSong = this.hasAttribute('keep-song');
        // A show that starts muted needs no sound at all, nor the visitor's click for it.
        const context = this.virtualClock || this.muted ? null : await this.startAudio();
        // Refused, the song is made all the same and dropped, so that a click can let it be
        // heard from where the show is.
        const heard = !!context && context.state === 'running';
        this.refused = !!context && !heard;
        this.ui.unsilence.hidden = !this.refused;
        // Allowed later (a slow start, or a click elsewhere on the page): heard from then on.
        if (this.refused) context.resume().then(() => { if (this.refused && !this.held) this.unsilence(); });
        if (this.node) this.node.port.postMessage({reset: true, muted: this.muted, hold: false});
        this.songChunks = keepSong ? [] : null;
        delete hook.trace;
        delete hook.song;
        hook.musicCalls = {};
        hook.exitCode = null;
        hook.runs += 1;
        hook.sound = heard;
        this.sound_ = heard;
        hook.state = 'running';
        hook.startedMs = performance.now();
        this.userPaused = false;
        this.held = false;
        this.settleHold();
        this.dispatchEvent(new Event('play'));
        const bits = this.startBits;
        const rate = context ? Math.round(context.sampleRate) : 0;
        return (this.virtualClock ? bits.virtualClock : 0) | (keepTrace ? bits.keepTrace : 0) |
               (keepSong ? bits.keepSong : 0) | (this.held ? bits.startPaused : 0) | (rate << bits.rateShift);
    }

    // A click on a show the browser kept silent: sound from here on, if it allows it now.
    async unsilence() {
        this.refused = false;
        this.ui.unsilence.hidden = true;
        const context = await this.startAudio();
        const heard = !!context && context.state === 'running' && this.hook.state === 'running';
        if (!heard) {
            this.refused = this.hook.state === 'running' && !!context;
            this.ui.unsilence.hidden = !this.refused;
            return;
        }
        this.node.port.postMessage({reset: true, muted: this.muted, hold: this.held});
        this.sound_ = true;
        this.hook.sound = true;
        settleAudio();
        this.dispatchEvent(new Event('soundchange'));
    }

    async end(result, trace) {
        const hook = this.hook;
        this.refused = false;
        this.stopping = false;
        this.ui.unsilence.hidden = true;
        this.sound_ = false;
        if (this.node) this.node.port.postMessage(result.stopped ? {reset: true} : {drain: true});
        this.held = false;
        hook.paused = false;
        this.userPaused = false;
        settleAudio();
        if (result.stopped) {
            this.songChunks = null;
            hook.state = 'waiting';
            return;
        }
        hook.endedMs = performance.now();
        hook.clockUs = result.clockUs;
        hook.pictures = result.pictures;
        hook.wallUs = result.wallUs;
        if (!this.virtualClock) {
            hook.nominalUs = result.nominalUs;
            hook.turns = result.turns;
        }
        if (trace !== null) hook.trace = trace;
        if (this.songChunks) hook.song = await songDigest(this.songChunks);
        this.songChunks = null;
        hook.exitCode = result.exitCode;
        hook.state = 'ended';
        this.ui.again.hidden = false;
        this.dispatchEvent(new Event('ended'));
        // From a task of its own: a show on the virtual clock may run whole without one.
        if (this.loop) this.loopTimer = setTimeout(() => this.play());
    }

    // ---- what the module calls (web/src/page_bridge.cpp) ----

    bridge() {
        const heap = () => this.instance.HEAPU8;
        return {
            posterAtUs: () => posterAtUs(this.getAttribute('poster')),
            awaitStart: (bits) => {
                this.startBits = bits;
                return new Promise((resolve) => {
                    this.startRequested = resolve;
                    // Once ended, the show's end stays until a start; the first time and
                    // after a stop, the poster with its invitation.
                    if (this.playRequested) {
                        this.play();
                        return;
                    }
                    if (this.hook.state !== 'waiting' && this.hook.runs > 0) return;
                    this.hook.state = 'waiting';
                    this.ui.credits.hidden = false;
                    if (this.autoplay && this.hook.runs === 0) this.play();
                    else this.showPrompt('Click to start — about 75 s, with sound');
                });
            },
            resumed: () => new Promise((resolve) => {
                if (!this.held) resolve();
                else this.resumeWaiters.push(resolve);
            }),
            presentTitle: (pointer) => {
                this.canvas.classList.add('title');
                this.painter.draw(pointer);
            },
            // Drawn at once: the module hands over a picture only when it changed, at the
            // VGA frame it belongs to, so there is nothing to wait for a display frame for.
            present: (pointer) => this.painter.draw(pointer),
            songSamples: (pointer, frames) => {
                const heard = this.node && this.sound_;
                if (!this.songChunks && !heard) return;
                const samples = this.instance.HEAP16.slice(pointer >> 1, (pointer >> 1) + frames);
                if (this.songChunks) this.songChunks.push(samples);
                if (heard) this.node.port.postMessage({samples}, [samples.buffer]);
            },
            musicCall: (pointer, length, clockUs) => {
                const event = decoder.decode(heap().subarray(pointer, pointer + length));
                this.hook.musicCalls[event] = {clockUs, pageMs: performance.now()};
            },
            dosOutput: (pointer, length) => console.log(decoder.decode(heap().subarray(pointer, pointer + length))),
            ended: (result, pointer, length) => {
                const trace = this.hasAttribute('keep-trace') && !result.stopped
                    ? decoder.decode(heap().subarray(pointer, pointer + length)) : null;
                this.end(result, trace);
            },
        };
    }

    // ---- input ----

    toggleFullscreen() {
        if (document.fullscreenElement) document.exitFullscreen();
        else if (this.requestFullscreen) this.requestFullscreen().catch(() => {});
    }

    key(event) {
        const running = this.hook.state === 'running';
        // Ctrl-C and Ctrl-Break belong to the PC, whose show ignores them.
        if (event.ctrlKey && (event.key === 'c' || event.key === 'C')) {
            event.preventDefault();
            if (running) this.instance._velvet1_break_key(0);
            return;
        }
        if (event.ctrlKey && (event.code === 'Pause' || event.key === 'Cancel')) {
            event.preventDefault();
            if (running) this.instance._velvet1_break_key(1);
            return;
        }
        if ((event.key === 'f' || event.key === 'F') && !event.ctrlKey && !event.metaKey ||
            event.key === 'Enter' && event.altKey) {
            event.preventDefault();
            this.toggleFullscreen();
            return;
        }
        if (MODIFIER_KEYS.has(event.key) || event.ctrlKey || event.metaKey || event.altKey) return;
        if (this.hook.state === 'waiting' ||
            (this.hook.state === 'ended' && (event.key === 'Enter' || event.key === ' '))) {
            event.preventDefault();
            this.play();
        }
    }
}

// The song's samples' count and SHA-256, as little-endian 16-bit samples like a WAV's.
async function songDigest(chunks) {
    let frames = 0;
    for (const chunk of chunks) frames += chunk.length;
    const all = new Int16Array(frames);
    let at = 0;
    for (const chunk of chunks) {
        all.set(chunk, at);
        at += chunk.length;
    }
    let sha256 = null;
    if (window.crypto && crypto.subtle) {
        const digest = await crypto.subtle.digest('SHA-256', new Uint8Array(all.buffer));
        sha256 = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
    }
    return {frames, sha256};
}

if (!customElements.get('velvet1-show')) customElements.define('velvet1-show', Velvet1Show);
