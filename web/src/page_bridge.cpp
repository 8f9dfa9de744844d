/*
 * Passes calls from the C++ side to methods of Module.velvet1Page, each through a thin public
 * wrapper over an embedded JavaScript function. AwaitStart and AwaitResume set the C++ stack aside
 * until the script's promise settles; the other calls run straight through and return. Pictures,
 * samples and text cross as addresses in the module's memory, so the script has to read them
 * there.
 */
#include "page_bridge.h"

#include <emscripten.h>

namespace web {

namespace {

// The page packs its request into one number with the bits it is given here.
EM_ASYNC_JS(int, JsAwaitStart,
            (int virtual_clock, int keep_trace, int keep_song, int start_paused, int back_to_poster,
             int rate_shift),
            {
                return await Module.velvet1Page.awaitStart({
                    virtualClock : virtual_clock,
                    keepTrace : keep_trace,
                    keepSong : keep_song,
                    startPaused : start_paused,
                    backToPoster : back_to_poster,
                    rateShift : rate_shift
                });
            });

EM_JS(double, JsPosterAtUs, (), { return Module.velvet1Page.posterAtUs(); });

EM_ASYNC_JS(void, JsAwaitResume, (), { await Module.velvet1Page.resumed(); });

// The script must copy the pixels before it returns: the presenter draws its next picture into the
// same buffer.
EM_JS(void, JsPresent, (const uint8_t* rgba), { Module.velvet1Page.present(rgba); });

EM_JS(void, JsPresentTitle, (const uint8_t* rgba), { Module.velvet1Page.presentTitle(rgba); });

EM_JS(void, JsSongSamples, (const int16_t* mono, int frames),
      { Module.velvet1Page.songSamples(mono, frames); });

EM_JS(void, JsDosOutput, (const char* bytes, int length),
      { Module.velvet1Page.dosOutput(bytes, length); });

EM_JS(void, JsMusicCall, (const char* event, int length, double clock_us),
      { Module.velvet1Page.musicCall(event, length, clock_us); });

// Counts and times cross as doubles, which hold whole microseconds exactly up to 2^53, about 285
// years.
EM_JS(void, JsShowEnded,
      (int exit_code, double clock_us, double wall_us, double nominal_us, double pictures,
       double turns, int stopped, const char* trace, int length),
      {
          Module.velvet1Page.ended({
              exitCode : exit_code,
              clockUs : clock_us,
              wallUs : wall_us,
              nominalUs : nominal_us,
              pictures : pictures,
              turns : turns,
              stopped : stopped != 0
          },
                                   trace, length);
      });

// The request packed as the script returns it: flag bits, and the rate above them.
constexpr int kVirtualClockBit = 1;
constexpr int kKeepTraceBit = 2;
constexpr int kKeepSongBit = 4;
constexpr int kStartPausedBit = 8;
constexpr int kBackToPosterBit = 16;
// The five flags fill bits 0 to 4, so another flag needs a larger shift. A rate of 48000 with only
// the song kept packs as 48000 * 32 + 4 = 1536004.
constexpr int kRateShift = 5;

}  // namespace

RunRequest AwaitStart() {
    const int packed = JsAwaitStart(kVirtualClockBit, kKeepTraceBit, kKeepSongBit, kStartPausedBit,
                                    kBackToPosterBit, kRateShift);
    RunRequest request;
    request.virtual_clock = (packed & kVirtualClockBit) != 0;
    request.keep_trace = (packed & kKeepTraceBit) != 0;
    request.keep_song = (packed & kKeepSongBit) != 0;
    request.start_paused = (packed & kStartPausedBit) != 0;
    request.back_to_poster = (packed & kBackToPosterBit) != 0;
    // The shift drops the flags; a rate of 0 stays 0, which RunShow takes as no live sound.
    request.audio_rate_hz = packed >> kRateShift;
    return request;
}

int64_t PosterAtUs() {
    // The cast drops any fraction; -1 stays negative, which makes PosterCatcher look for the title
    // instead of a time.
    return static_cast<int64_t>(JsPosterAtUs());
}

void AwaitResume() {
    JsAwaitResume();
}

void PresentRgba(const uint8_t* rgba) {
    JsPresent(rgba);
}

void PresentTitle(const uint8_t* rgba) {
    JsPresentTitle(rgba);
}

void TakeSongSamples(const int16_t* mono, int frames) {
    JsSongSamples(mono, frames);
}

void WriteDosOutput(std::string_view bytes) {
    // A string_view need not end in a null byte, so the length goes along.
    JsDosOutput(bytes.data(), static_cast<int>(bytes.size()));
}

void MarkMusicCall(std::string_view event, int64_t clock_us) {
    JsMusicCall(event.data(), static_cast<int>(event.size()), static_cast<double>(clock_us));
}

void ShowEnded(const ShowResult& result, std::string_view trace) {
    // For a stopped show RunShow passes an empty trace and fills in only wall_us and stopped.
    JsShowEnded(result.exit_code, static_cast<double>(result.clock_us),
                static_cast<double>(result.wall_us), static_cast<double>(result.nominal_us),
                static_cast<double>(result.pictures), static_cast<double>(result.turns),
                result.stopped ? 1 : 0, trace.data(), static_cast<int>(trace.size()));
}

}  // namespace web
