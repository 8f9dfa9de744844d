// The song's output on the audio thread: the page posts the card's 16-bit samples as the
// show's clock reaches them; this plays them in order, a short lead kept queued so that
// a late turn of the page's main thread is not heard. What it played is reported back.
// A held show's queue waits where it is; a muted one plays on unheard.
'use strict';

class Velvet1SongProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const lead_ms = (options.processorOptions && options.processorOptions.leadMs) || 90;
        this.leadFrames = Math.round(sampleRate * lead_ms / 1000);
        this.chunks = [];
        this.offset = 0;  // frames of chunks[0] already played
        this.queued = 0;
        this.playing = false;
        this.draining = false;
        this.held = false;   // the show is held: nothing plays, nothing is used up
        this.muted = false;  // the show plays on, unheard
        this.played = 0;
        this.peak = 0;
        this.underruns = 0;
        this.sinceReport = 0;
        this.port.onmessage = (event) => this.receive(event.data);
    }

    receive(message) {
        if ('hold' in message) this.held = message.hold;
        if ('muted' in message) this.muted = message.muted;
        if (message.samples) {
            this.chunks.push(message.samples);
            this.queued += message.samples.length;
        } else if (message.drain) {
            // The show is over: what is queued plays out without waiting for a lead.
            this.draining = true;
        } else if (message.reset) {
            this.chunks = [];
            this.offset = 0;
            this.queued = 0;
            this.playing = false;
            this.draining = false;
        }
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        if (!this.playing && (this.queued >= this.leadFrames || (this.draining && this.queued > 0)))
            this.playing = true;
        let i = 0;
        if (this.held) {
            out.fill(0);
            return true;
        }
        const gain = this.muted ? 0 : 1 / 32768;
        if (this.playing) {
            while (i < out.length && this.chunks.length > 0) {
                const chunk = this.chunks[0];
                const n = Math.min(out.length - i, chunk.length - this.offset);
                for (let k = 0; k < n; ++k) {
                    const s = chunk[this.offset + k];
                    const level = s < 0 ? -s : s;
                    if (level > this.peak) this.peak = level;
                    out[i + k] = s * gain;
                }
                i += n;
                this.offset += n;
                this.queued -= n;
                this.played += n;
                if (this.offset === chunk.length) {
                    this.chunks.shift();
                    this.offset = 0;
                }
            }
            if (i < out.length) {
                // Ran dry: wait for a new lead rather than play in fragments.
                this.playing = false;
                if (!this.draining) ++this.underruns;
            }
        }
        out.fill(0, i);
        this.sinceReport += out.length;
        if (this.sinceReport >= sampleRate / 4) {
            this.sinceReport = 0;
            this.port.postMessage({played: this.played, peak: this.peak, underruns: this.underruns,
                                   queued: this.queued});
        }
        return true;
    }
}

registerProcessor('velvet1-song', Velvet1SongProcessor);
