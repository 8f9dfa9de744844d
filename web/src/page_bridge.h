#pragma once
// What the C++ side asks of the page's script (web/page.js): when to start and how, the
// pictures to draw (the poster among them), the song's samples, and the end of each show.

#include <cstdint>
#include <string_view>

namespace web {

// How the page wants the next show run, from its address and the browser's audio.
struct RunRequest {
    bool virtual_clock = false;   // ?speed=0
    bool keep_trace = false;      // ?trace
    bool keep_song = false;       // ?song: the samples are kept for the page's test hook
    bool start_paused = false;    // the tab is hidden as the show starts
    int audio_rate_hz = 0;        // the audio context's rate, 0 when the page has no sound
    bool back_to_poster = false;  // no show: the poster again (stopped after an end)
};

// Gives control to the page until the visitor (or autoplay) starts a show.
RunRequest AwaitStart();
// The show's moment the page wants shown before a start, in microseconds; -1 for the
// title's first picture.
int64_t PosterAtUs();
// While the page holds the show (paused, hidden, out of view): gives control to the page
// until it lets the show go on or stops it.
void AwaitResume();

// A 720x400 picture in RGBA bytes, for the canvas.
void PresentRgba(const uint8_t* rgba);
// The same, shown dimmed behind the invitation to start.
void PresentTitle(const uint8_t* rgba);
// The song's next mono frames, in the order they sound.
void TakeSongSamples(const int16_t* mono, int frames);
// Text the program wrote to DOS standard output (the run time's error report).
void WriteDosOutput(std::string_view bytes);
// A call of the music wrapper ("music start", ...) at the machine's clock_us, for the
// page's test hook: the bench times the show's parts with them.
void MarkMusicCall(std::string_view event, int64_t clock_us);
// How a show went, for the page's test hook and bench.
struct ShowResult {
    int exit_code = 0;
    int64_t clock_us = 0;    // the machine's clock at the end
    int64_t wall_us = 0;     // the page's time the show ran, pauses left out
    int64_t nominal_us = 0;  // what the show's waits add up to (0 on the virtual clock)
    int64_t pictures = 0;    // pictures handed to the canvas
    int64_t turns = 0;       // turns the show's waits gave to the browser (real time)
    bool stopped = false;    // the page stopped the show before its end
};
// The show is over.
void ShowEnded(const ShowResult& result, std::string_view trace);

}  // namespace web
