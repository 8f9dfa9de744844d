// The song as the recorder renders it, at 44,100 Hz: the show on the virtual clock with
// the recorder's song pump, MusicStart to MusicStop, as raw 16-bit mono samples to the
// file named. The door's checks compare what a caller's terminal was sent with this.

#include <cstdio>
#include <vector>

#include "audio/song_recorder.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "process/runner.h"
#include "show/program.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.raw\n", argv[0]);
        return 2;
    }
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    machine.set_command_line(pc::kShowProgramPath, {});
    machine.exit().output.set_dos_sink([](std::string_view) {});
    std::vector<int16_t> samples;
    audio::SongRecorder recorder(machine, 44'100, [&samples](const int16_t* mono, int frames) {
        samples.insert(samples.end(), mono, mono + frames);
    });
    show::RunVelvet1(machine);
    recorder.finish();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr ||
        std::fwrite(samples.data(), sizeof(int16_t), samples.size(), out) != samples.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
