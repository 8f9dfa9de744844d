// The song rendered as the live show renders it: the AdLib card at the output rate, the
// player on its ticks. "x_realtime" is seconds of song made per second of one core; the
// live show needs well over 1, the recorder wants it large.

#include <benchmark/benchmark.h>

#include <vector>

#include "music/music.h"
#include "music/song_module.h"
#include "pc/machine.h"
#include "pc/sound_card.h"

namespace {

void BM_RenderSong(benchmark::State& state) {
    const int rate_hz = int(state.range(0));
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    pc::SoundCard card(machine, rate_hz);
    music::Music music(machine);
    music.MusicStart(music::SongModule());
    std::vector<int16_t> buffer(1024);
    int64_t frames = 0;
    for (auto _ : state) {
        card.render(buffer.data(), int(buffer.size()));
        frames += int64_t(buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(frames) / rate_hz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderSong)->Arg(44'100)->Arg(48'000)->Arg(49'716)->MinTime(2.0);

}  // namespace
