#pragma once
// What the C++ side asks of the page's script (web/page.js): when to start and how, the
// pictures to draw, the song's samples, and the end of each show.

#include <cstdint>
#include <string_view>

namespace web {

// How the page wants the next show run, from its address and the browser's audio.
struct RunRequest {
    bool virtual_clock = false;  // ?speed=0
    bool keep_trace = false;     // ?trace
    bool keep_song = false;      // ?song: the samples are kept for the page's test hook
    bool start_paused = false;   // the tab is hidden as the show starts
    int audio_rate_hz = 0;       // the audio context's rate, 0 when the page has no sound
};

// Gives control to the page until the visitor (or ?autostart) starts a show.
RunRequest AwaitStart();

// A 720x400 picture in RGBA bytes, for the canvas.
void PresentRgba(const uint8_t* rgba);
// The song's next mono frames, in the order they sound.
void TakeSongSamples(const int16_t* mono, int frames);
// Text the program wrote to DOS standard output (the run time's error report).
void WriteDosOutput(std::string_view bytes);
// A call of the music wrapper ("music start", ...) at the machine's clock_us, for the
// page's test hook: the bench times the show's parts with them.
void MarkMusicCall(std::string_view event, int64_t clock_us);
// The show is over; `clock_us` is the machine's clock at the end.
void ShowEnded(int exit_code, int64_t clock_us, std::string_view trace);

}  // namespace web
